/*
 * Shows a short-lived wash of colour over one screen, in one of two kinds of window. `show`
 * chooses: under a compositor a translucent window whose opacity is animated, otherwise an opaque
 * one that paints the still with the wash over it. Both windows have no parent and delete
 * themselves on close, so the end of the fade or of the timer has to close them. The two overrides
 * are shared by the whole process and replace the default times.
 */
#include "capture/ScreenFlash.h"

#include "Annotation.h"
#include "Compositor.h"
#include "theme/Motion.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace lumenframe::ScreenFlash {

namespace {

std::optional<int> durationOverride;
std::optional<int> latestOverride;

// Read as each flash starts, so a changed override leaves a running fade alone.
int duration() { return durationOverride.value_or(durationMs); }

// The window manager is bypassed and the window takes neither input nor focus, so clicks and keys
// still go to whatever lies under the flash.
constexpr Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                                  Qt::WindowDoesNotAcceptFocus;

// The wash alone, faded by the window's opacity, which the compositing manager blends.
class TranslucentFlash : public QWidget {
public:
    TranslucentFlash() : QWidget(nullptr, flags)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Source mode writes the wash with its own alpha into the window instead of blending it
        // with what the buffer held, so a repaint does not make it denser.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Palette::cyanText.withAlpha(alpha).color());
    }
};

// The still with the wash blended over it at `level` times the wash's alpha: what the compositor
// shows of the translucent flash at that window opacity.
class OpaqueFlash : public QWidget {
public:
    explicit OpaqueFlash(const QImage &still) : QWidget(nullptr, flags), m_still(still)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        // Every pixel is painted: no background first, which would blink.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void setLevel(double level)
    {
        m_level = level;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect dirty = event->rect();
        // The still is in device pixels; the window in points.
        const QRectF source(QPointF(dirty.topLeft()) * devicePixelRatioF(), QSizeF(dirty.size()) * devicePixelRatioF());
        // Only the changed part is copied. At a ratio of 2, a dirty rectangle at (100, 50) of 200
        // × 100 points reads 400 × 200 pixels from (200, 100).
        p.drawImage(QRectF(dirty), m_still, source);
        // Back to blending: in Source mode the wash would replace the still just drawn. At level
        // 0.5 its alpha is 0.18 × 0.5 = 0.09.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(dirty, Palette::cyanText.withAlpha(alpha * m_level).color());
    }

private:
    QImage m_still;
    double m_level = 1;
};

void fadeOpacity(QWidget *window)
{
    // The window is the animation's parent, so a window closed early takes its animation with it.
    auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(duration());
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, window, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void fadeWash(OpaqueFlash *window)
{
    auto *fade = new QVariantAnimation(window);
    fade->setDuration(duration());
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // Each step only stores the level and schedules a repaint, since without a compositor the
    // window's opacity can't do the fading.
    QObject::connect(fade, &QVariantAnimation::valueChanged, window,
                     [window](const QVariant &level) { window->setLevel(level.toDouble()); });
    QObject::connect(fade, &QVariantAnimation::finished, window, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// Has to follow the conditions in `show`, except that it knows no screen: `show` also gives up
// when the screen has no live QScreen.
bool wouldShow(bool withStill) { return !Motion::reduced() && (withStill || platform::Compositor::running()); }

void setDurationOverride(std::optional<int> ms) { durationOverride = ms; }

int latestAfterCapture() { return latestOverride.value_or(latestAfterCaptureMs); }

void setLatestAfterCaptureOverride(std::optional<int> ms) { latestOverride = ms; }

void show(const platform::Screen &screen, const QImage &still, bool fade)
{
    if (Motion::reduced()) return;
    QScreen *live = screen.qscreen();
    if (!live) return;
    // With a compositor neither `still` nor `fade` matters: the wash always fades over the live
    // screen.
    if (platform::Compositor::running()) {
        auto *window = new TranslucentFlash;
        window->setGeometry(live->geometry());
        window->show();
        window->raise();
        fadeOpacity(window);
        return;
    }
    if (still.isNull()) return;
    auto *window = new OpaqueFlash(still);
    window->setGeometry(live->geometry());
    window->show();
    window->raise();
    // Without a fade the level stays at 1 and the window closes after the same duration. The
    // window is the timer's context, so nothing is called if it is gone by then.
    if (fade)
        fadeWash(window);
    else
        QTimer::singleShot(duration(), window, &QWidget::close);
}

} // namespace lumenframe::ScreenFlash

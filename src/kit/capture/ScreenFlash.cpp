#include "capture/ScreenFlash.h"

#include "Annotation.h"
#include "Compositor.h"
#include "theme/Motion.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

namespace lumenframe::ScreenFlash {

namespace {

class FlashWindow : public QWidget {
public:
    FlashWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Palette::cyanText.withAlpha(alpha).color());
    }
};

} // namespace

bool wouldShow() { return !Motion::reduced() && platform::Compositor::running(); }

void show(const platform::Screen &screen)
{
    if (!wouldShow()) return;
    QScreen *live = screen.qscreen();
    if (!live) return;
    auto *window = new FlashWindow;
    window->setGeometry(live->geometry());
    window->show();
    window->raise();
    auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(durationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, window, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace lumenframe::ScreenFlash

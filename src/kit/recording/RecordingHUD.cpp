/*
 * Puts a recording's windows on the screen and takes them away again. show() first closes what was
 * up, then turns the panel into a window of its own and, for an area, adds the red outline. Frames
 * are worked out in screen points with y upwards and are flipped into Qt's geometry as the last
 * step. Nothing but the close frees these windows, so hide() also runs on destruction.
 */
#include "recording/RecordingHUD.h"

#include "recording/RecordingPanelView.h"
#include "theme/ToolTips.h"

#include "Annotation.h"

#include <QPainter>
#include <QRegion>

#include <cmath>

namespace lumenframe {

namespace {

constexpr double outlineWidth = 2;

// A red band round the area: shaped to the band, so the area itself is neither covered nor (without a
// compositor) painted black.
class OutlineWindow : public QWidget {
public:
    OutlineWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int w = int(outlineWidth);
        // A window of 104 by 54 keeps a ring 2 wide and loses the 100 by 50 inside it.
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(w, w, -w, -w))));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const RGBA danger = Palette::danger;
        p.fillRect(rect(), QColor::fromRgbF(float(danger.r), float(danger.g), float(danger.b)));
    }
};

} // namespace

RecordingHUD::~RecordingHUD() { hide(); }

Rect RecordingHUD::panelFrame(const Rect &visibleFrame)
{
    return Rect(visibleFrame.midX() - RecordingPanelView::width / 2.0, visibleFrame.minY() + 24,
                RecordingPanelView::width, RecordingPanelView::height);
}

Rect RecordingHUD::outlineFrame(const Rect &screenFrame, const Rect &area)
{
    const double x = screenFrame.minX() + area.minX();
    // The area counts y downwards from the screen's top: with maxY 1080, an area from 100 to 300
    // has its lower edge at 780, and the window begins at 778.
    const double y = screenFrame.maxY() - area.maxY();
    return Rect(x - outlineWidth, y - outlineWidth, area.width() + 2 * outlineWidth, area.height() + 2 * outlineWidth);
}

QRect RecordingHUD::toWindowGeometry(const Rect &rect)
{
    const QList<platform::Screen> screens = platform::screenSource().screens();
    // The flip uses the height of the first screen listed: with 1080, a rectangle whose maxY is
    // 982 gets the top 98.
    const double primaryHeight = screens.isEmpty() ? 0 : screens.first().frame.height();
    return QRect(int(std::lround(rect.minX())), int(std::lround(primaryHeight - rect.maxY())),
                 int(std::lround(rect.width())), int(std::lround(rect.height())));
}

void RecordingHUD::show(RecordingPanelView *view, const platform::Screen &screen, const std::optional<Rect> &rect)
{
    hide();
    // setParent() leaves the widget hidden, so show() has to follow.
    view->setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setAttribute(Qt::WA_DeleteOnClose);
    ToolTips::showWhileInactive(view);
    view->setGeometry(toWindowGeometry(panelFrame(screen.visibleFrame)));
    view->show();
    view->raise();
    m_panel = view;
    if (rect) {
        auto *outline = new OutlineWindow;
        outline->setGeometry(toWindowGeometry(outlineFrame(screen.frame, *rect)));
        outline->show();
        m_outline = outline;
    }
}

void RecordingHUD::hideOutline()
{
    if (m_outline) m_outline->close();
    m_outline.clear();
}

void RecordingHUD::hide()
{
    hideOutline();
    if (m_panel) m_panel->close();
    // The closed window may be deleted only later, so the pointer is cleared by hand.
    m_panel.clear();
}

} // namespace lumenframe

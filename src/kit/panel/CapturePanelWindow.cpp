#include "panel/CapturePanelWindow.h"

#include "theme/ToolTips.h"

#include <QEnterEvent>

namespace lumenframe {

CapturePanelWindow::CapturePanelWindow(QWidget *parent)
    // Placed by the panel centre, not by the window manager: without it the manager may move the
    // panel, focus it or give it a frame.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    resize(width, height);
    setWindowTitle(QStringLiteral("Lumenframe capture"));
    ToolTips::showWhileInactive(this);
}

void CapturePanelWindow::setContent(QWidget *content)
{
    delete m_content;
    m_content = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void CapturePanelWindow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (onHover) onHover(true);
}

void CapturePanelWindow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (onHover) onHover(false);
}

void CapturePanelWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(rect());
}

} // namespace lumenframe

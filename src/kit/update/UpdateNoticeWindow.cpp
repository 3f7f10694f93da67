#include "update/UpdateNoticeWindow.h"

#include "theme/ToolTips.h"
#include "update/UpdateNoticeView.h"

namespace lumenframe {

UpdateNoticeWindow::UpdateNoticeWindow()
    // Kept out of the window manager's hands, as notices are: it sits exactly where it is put, on every
    // workspace, and never takes the focus (window managers place managed windows as they see fit).
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::BypassWindowManagerHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(UpdateNoticeView::width, UpdateNoticeView::height);
    setWindowTitle(QStringLiteral("Lumenframe"));
    ToolTips::showWhileInactive(this);
}

void UpdateNoticeWindow::setContentView(UpdateNoticeView *view)
{
    delete m_view;
    m_view = view;
    view->setParent(this);
    view->move(0, 0);
    view->show();
}

} // namespace lumenframe

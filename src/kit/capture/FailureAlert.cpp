#include "capture/FailureAlert.h"

#include "windowbase/AlertQueue.h"

#include <QLabel>
#include <QMessageBox>

namespace lumenframe {

QMessageBox *FailureAlert::makeBox(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lumenframe"), QStringLiteral("Capture failed"),
                                QMessageBox::Ok);
    box->setObjectName(QLatin1String(objectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    // The box reads its informative text as markup when it looks like some, and opens its links.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

QCoro::Task<> FailureAlert::show(QString message)
{
    // Application-modal but not a nested event loop: the road's other coroutines and the panels go on
    // while the alert waits, its turn and then the user.
    co_await AlertQueue::shared().present(makeBox(message));
}

FailureAlert &FailureAlert::box()
{
    static FailureAlert alert;
    return alert;
}

} // namespace lumenframe

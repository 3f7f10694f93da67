#pragma once

// The alert "Capture failed": a capture or a recording could not start, or a capture could not be
// kept. The road is given one when it is made; the application's is a modal box.

#include <QCoro/QCoroTask>
#include <QString>

class QMessageBox;

namespace lumenframe {

class FailureAlert {
public:
    virtual ~FailureAlert() = default;

    // Shows the alert with the reason once no other alert is up; the task ends once the user has
    // dismissed it, however the alert went away. The interface goes on meanwhile.
    virtual QCoro::Task<> show(QString message);

    // The box, built and not shown yet: application-modal, deleting itself once dismissed, its texts
    // plain (a reason may hold a file name, which is never read as markup).
    static QMessageBox *makeBox(const QString &message);
    inline static constexpr const char *objectName = "captureFailureAlert";

    // The application's alert.
    static FailureAlert &box();
};

} // namespace lumenframe

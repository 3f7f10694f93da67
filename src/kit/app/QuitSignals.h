#pragma once

// The signals that end a desktop program (SIGTERM when the session ends, SIGINT, SIGHUP) quit the
// application the way its Quit command does, so captures still being saved are finished first
// instead of the process dying mid-save. The handler only writes to a pipe; the quit happens on the
// interface thread. A second signal while the quit waits ends that wait.

#include <QObject>

class QSocketNotifier;

namespace lumenframe {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process, made after the application object.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace lumenframe

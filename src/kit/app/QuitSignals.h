#pragma once

// The signals that end a desktop program (SIGTERM when the session ends, SIGINT, SIGHUP) quit the
// application as a quit with a limit (QuitSequence::requestForSession), so captures still being saved
// are finished first instead of the process dying mid-save. The handler only writes to a pipe; the
// quit happens on the interface thread. A second signal ends the process at once: the interface
// thread is asked to end the wait, and whatever holds it up (a file that blocks its reader), the
// process ends a moment later (QuitDeadline::graceForASecondRequest), with a status that says whether
// work was cut off. A signal during the exit that follows the quit does the same, never the default
// action.

#include <QObject>

class QSocketNotifier;

namespace lumenframe {

class QuitSequence;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process, made after the application object. `quitting`
    // must outlive it.
    explicit QuitSignals(QuitSequence &quitting, QObject *parent = nullptr);
    // Puts the default handling back, unless the handlers were kept for the exit.
    ~QuitSignals() override;

    // The handlers stay until the process ends: for the application, whose exit follows.
    void keepThroughTheExit() { m_keep = true; }

private:
    QSocketNotifier *m_notifier = nullptr;
    bool m_keep = false;
};

} // namespace lumenframe

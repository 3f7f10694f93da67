#pragma once

// The quit, from its first request to the end of the process, and a bound on all of it.
//
// Every way out (the tray's Quit, Ctrl+Q, the quit signals, the self-test) asks the application to
// quit; this object takes those requests instead of letting the event loop end. The first one begins
// the quit: the event loop keeps turning, so the saves in flight (WorkInFlight) can take their last
// steps on the interface thread, until the last one is let go. A quit the user asked for waits for
// them however long they take; a quit from a signal (the session's end) waits for up to the limit.
// Any later request of the same kind ends the wait at once. Work still running then is lost: the
// process ends without running a destructor that would wait for it, with QuitStatus::lost. Should the
// interface thread itself be held up past the limit, a timer signal ends the process
// (QuitStatus::overdue).

#include "app/QuitDeadline.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace lumenframe {

class WorkInFlight;

class QuitSequence : public QObject {
    Q_OBJECT
public:
    enum class State {
        // No quit was asked for.
        running,
        // The event loop turns until the work in flight is done.
        waiting,
        // Everything finished; the event loop has been told to end.
        finished,
        // The wait ended first (the limit, or another request); the event loop has been told to end.
        abandoned,
    };

    // Takes the application's quit requests from now on. `work` and the application object must
    // outlive it.
    QuitSequence(WorkInFlight &work, std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~QuitSequence() override;

    State state() const { return m_state; }

    // The user's Quit (the tray, Ctrl+Q, QCoreApplication::quit()): the first begins a quit that
    // waits for the saves however long they take; one while it waits ends the wait at once; later ones
    // do nothing.
    void request();
    // A quit signal: the first begins a quit that waits for up to the limit; one while such a quit
    // waits ends the wait at once. While a quit the user asked for waits, it sets the limit from now.
    void requestForSession();
    // Whether the wait has a limit (set by a signal).
    bool bounded() const { return m_bounded; }

    // Called once the event loop has returned, with its exit code. When work was abandoned, ends the
    // process at once with QuitStatus::lost. Otherwise returns `code`, and whatever is left of the exit
    // (destructors that wait for threads, the thread pools among them) gets the limit anew, after which
    // the process ends anyway with QuitStatus::overdue.
    int leave(int code);

signals:
    // The quit has begun, before the work in flight is counted: whatever must stop stops here (and may
    // take a hold of its own for the save that follows).
    void began();
    // The quit waits for `unfinished` pieces of work: what the user looks at says so.
    void waiting(int unfinished);
    // The wait ended with `unfinished` pieces of work still running; the process ends next.
    void abandoned(int unfinished);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void begin(bool bounded);
    void bound();
    void lastLetGo();
    void abandon(const char *why);
    void end(State state);

    WorkInFlight &m_work;
    std::chrono::milliseconds m_limit;
    State m_state = State::running;
    bool m_bounded = false;
    QElapsedTimer m_since;
    QTimer m_deadline;
};

} // namespace lumenframe

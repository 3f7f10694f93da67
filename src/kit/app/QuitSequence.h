#pragma once

// The quit, from its first request to the end of the process, and a bound on all of it.
//
// Every way out (the tray's Quit, Ctrl+Q, the quit signals, the self-test) asks the application to
// quit; this object takes those requests instead of letting the event loop end. The first one begins
// the quit: the event loop keeps turning, so the saves in flight (WorkInFlight) can take their last
// steps on the interface thread, until the last one is let go or the limit has passed. Any later
// request ends the wait at once. Work still running then is lost: the process ends without running a
// destructor that would wait for it. Should the interface thread itself be held up past the limit, a
// timer signal ends the process.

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

    // The first request begins the quit; one while it waits ends the wait at once; later ones do nothing.
    void request();

    // Called once the event loop has returned, with its exit code. When work was abandoned, ends the
    // process at once. Otherwise returns `code`, and whatever is left of the exit (destructors that wait
    // for threads, the thread pools among them) gets the rest of the limit, at least a moment, after
    // which the process ends anyway.
    int leave(int code);

signals:
    // The quit has begun, before the work in flight is counted: whatever must stop stops here (and may
    // take a hold of its own for the save that follows).
    void began();
    // The wait ended with `unfinished` pieces of work still running; the process ends next.
    void abandoned(int unfinished);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void begin();
    void lastLetGo();
    void abandon(const char *why);
    void end(State state);

    WorkInFlight &m_work;
    std::chrono::milliseconds m_limit;
    State m_state = State::running;
    QElapsedTimer m_since;
    QTimer m_deadline;
};

} // namespace lumenframe

#include "app/QuitSequence.h"

#include "WorkInFlight.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/time.h>
#include <unistd.h>

namespace lumenframe {

namespace {

Q_LOGGING_CATEGORY(lcQuit, "lumenframe.quit")

// What the exit after the event loop gets at least, however late the work finished: destroying the
// windows and the application object takes a few milliseconds when no thread holds it up.
constexpr std::chrono::milliseconds leastForTheExit{500};
// How long past its limit a quit may run when the interface thread itself is held up (its own timer
// cannot fire then) before the process ends anyway.
constexpr std::chrono::milliseconds pastTheLimit{500};

volatile std::sig_atomic_t exitCode = 0;

void onQuitOverdue(int)
{
    // Async-signal-safe only: the thread it interrupts may hold any lock, the allocator's among them.
    static const char text[] = "lumenframe: quitting is taking longer than its limit; ending now\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(exitCode);
}

// A timer signal rather than a watching thread: it still fires while every thread waits on another,
// the interface thread included.
void endProcessAfter(std::chrono::milliseconds delay, int code)
{
    exitCode = code;
    struct sigaction action = {};
    action.sa_handler = onQuitOverdue;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    itimerval timer = {};
    timer.it_value.tv_sec = time_t(delay.count() / 1000);
    timer.it_value.tv_usec = suseconds_t(delay.count() % 1000 * 1000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void cancelEndingTheProcess()
{
    const itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

} // namespace

QuitSequence::QuitSequence(WorkInFlight &work, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), m_work(work), m_limit(limit)
{
    m_deadline.setSingleShot(true);
    // A coarse timer may fire a little early; the limit is a promise both ways.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] { abandon("after the limit"); });
    // Queued: the last hold may go on a worker thread, or inside a step this object's own loop runs.
    connect(&m_work, &WorkInFlight::finished, this, &QuitSequence::lastLetGo, Qt::QueuedConnection);
    QCoreApplication::instance()->installEventFilter(this);
}

QuitSequence::~QuitSequence()
{
    // A wait cut short from outside (a test's own loop ending) leaves no timer signal behind.
    if (m_state == State::waiting) cancelEndingTheProcess();
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// QCoreApplication::quit() sends this event while the event loop runs; left alone, it ends the loop.
bool QuitSequence::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
    request();
    return true;
}

void QuitSequence::request()
{
    if (m_state == State::running)
        begin();
    else if (m_state == State::waiting)
        abandon("as asked again");
}

void QuitSequence::begin()
{
    m_state = State::waiting;
    m_since.start();
    emit began();
    const int unfinished = m_work.count();
    if (unfinished == 0) {
        end(State::finished);
        return;
    }
    qCInfo(lcQuit, "Finishing %d save(s) before quitting", unfinished);
    m_deadline.start(m_limit);
    // The deadline above is a timer of the interface thread: should that thread itself be held up
    // (a step of the work blocking on the disk), this ends the process instead.
    endProcessAfter(m_limit + pastTheLimit, 0);
}

void QuitSequence::lastLetGo()
{
    // A new hold may have come since the signal was queued.
    if (m_state != State::waiting || m_work.count() > 0) return;
    qCInfo(lcQuit, "Every save finished %lld ms into the quit", qlonglong(m_since.elapsed()));
    end(State::finished);
}

void QuitSequence::abandon(const char *why)
{
    if (m_state != State::waiting) return;
    const int unfinished = m_work.count();
    if (unfinished == 0) {
        end(State::finished);
        return;
    }
    qCWarning(lcQuit, "Quitting %s with %d save(s) unfinished, %lld ms into the quit: they are lost", why, unfinished,
              qlonglong(m_since.elapsed()));
    emit abandoned(unfinished);
    end(State::abandoned);
}

void QuitSequence::end(State state)
{
    m_deadline.stop();
    cancelEndingTheProcess();
    m_state = state;
    QCoreApplication::exit(0);
}

int QuitSequence::leave(int code)
{
    // The event loop ended other than through this sequence (QCoreApplication::exit): nothing more is
    // waited for.
    if (m_state == State::running || m_state == State::waiting) {
        m_deadline.stop();
        const int unfinished = m_work.count();
        m_state = unfinished > 0 ? State::abandoned : State::finished;
        if (unfinished > 0) {
            qCWarning(lcQuit, "Quitting with %d save(s) unfinished: they are lost", unfinished);
            emit abandoned(unfinished);
        }
    }
    if (m_state == State::abandoned) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    const auto spent = std::chrono::milliseconds(m_since.isValid() ? m_since.elapsed() : 0);
    endProcessAfter(std::max(m_limit - spent, leastForTheExit), code);
    return code;
}

} // namespace lumenframe

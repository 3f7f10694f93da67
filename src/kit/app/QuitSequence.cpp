#include "app/QuitSequence.h"

#include "WorkInFlight.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

#include <cstdio>

#include <unistd.h>

namespace lumenframe {

namespace {

Q_LOGGING_CATEGORY(lcQuit, "lumenframe.quit")

// How long past its limit a quit may run when the interface thread itself is held up (its own timer
// cannot fire then) before the process ends anyway.
constexpr std::chrono::milliseconds pastTheLimit{500};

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
    if (m_state == State::waiting) QuitDeadline::cancel();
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
        begin(false);
    else if (m_state == State::waiting)
        abandon("as asked again");
}

void QuitSequence::requestForSession()
{
    if (m_state == State::running)
        begin(true);
    else if (m_state == State::waiting && !m_bounded)
        bound();
    else if (m_state == State::waiting)
        abandon("as asked again");
}

void QuitSequence::begin(bool bounded)
{
    m_state = State::waiting;
    m_since.start();
    emit began();
    const int unfinished = m_work.count();
    if (unfinished == 0) {
        end(State::finished);
        return;
    }
    if (bounded) {
        qCInfo(lcQuit, "Finishing %d save(s) before quitting, for up to %lld s", unfinished,
               qlonglong(m_limit.count() / 1000));
        bound();
    } else {
        qCInfo(lcQuit, "Finishing %d save(s) before quitting, however long they take", unfinished);
    }
    emit waiting(unfinished);
}

void QuitSequence::bound()
{
    m_bounded = true;
    m_deadline.start(m_limit);
    // The deadline above is a timer of the interface thread: should that thread itself be held up
    // (a step of the work blocking on the disk), this ends the process instead.
    QuitDeadline::endAfter(m_limit + pastTheLimit, QuitDeadline::Meaning::overdue);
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
    // What follows (a cut-off recording tidied up) gets a moment, whatever the files do.
    QuitDeadline::endAfter(QuitDeadline::graceForASecondRequest, QuitDeadline::Meaning::endNow);
    emit abandoned(unfinished);
    end(State::abandoned);
}

void QuitSequence::end(State state)
{
    m_deadline.stop();
    // What the limit armed; an end asked for by a second signal stays armed for the exit that follows,
    // unless the exit is itself at once (work abandoned).
    if (state == State::abandoned)
        QuitDeadline::cancel();
    else
        QuitDeadline::cancelTheLimit();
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
    QuitDeadline::markEnding();
    if (m_state == State::abandoned) {
        std::fflush(nullptr);
        ::_exit(QuitStatus::lost);
    }
    // The exit gets a limit of its own, counted from here: what the wait before it took, however long
    // the user let it take, leaves it no less.
    qCInfo(lcQuit, "The event loop has ended; the exit gets up to %lld s", qlonglong(m_limit.count() / 1000));
    QuitDeadline::endAfter(m_limit, QuitDeadline::Meaning::overdue);
    return code;
}

} // namespace lumenframe

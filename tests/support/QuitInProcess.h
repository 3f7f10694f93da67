#pragma once

// The program's quit inside a test: a quit sequence takes the quit requests while the event loop runs,
// as in the program's run(), without ending the test's process.

#include "WorkInFlight.h"
#include "app/QuitSequence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lumenframe::test {

struct QuitRun {
    QuitSequence::State state = QuitSequence::State::running;
    // From the first request to the end of the event loop.
    qint64 ms = -1;
    // What each abandoned() said was unfinished.
    QList<int> abandoned;
};

// How the quit is asked for on the loop's first turn.
enum class QuitAsk {
    // The tray's Quit or Ctrl+Q: the wait has no limit.
    user,
    // A quit signal (the session's end): the wait has the limit.
    session,
};

// Runs the event loop and asks it to quit on its first turn (as the tray's Quit does, or a quit
// signal); returns once the quit sequence has ended the loop. `setUp` gets the sequence before the
// request (to connect whatever follows the quit, or to plan later requests). A loop still running after
// `safetyMs` is ended anyway, and the run says "running". Should the sequence's last resort end the
// process instead, its exit status is not 0 (QuitStatus), and the test fails.
inline QuitRun quitInProcess(std::chrono::milliseconds limit, const std::function<void(QuitSequence &)> &setUp = {},
                             int safetyMs = 60000, QuitAsk ask = QuitAsk::user)
{
    QuitSequence quitting(WorkInFlight::shared(), limit);
    QuitRun run;
    QObject::connect(&quitting, &QuitSequence::abandoned, [&run](int unfinished) { run.abandoned.append(unfinished); });
    if (setUp) setUp(quitting);
    QElapsedTimer clock;
    QTimer::singleShot(0, [&clock, &quitting, ask] {
        clock.start();
        if (ask == QuitAsk::user)
            QCoreApplication::quit();
        else
            quitting.requestForSession();
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(safetyMs);
    QCoreApplication::exec();
    run.ms = clock.elapsed();
    run.state = quitting.state();
    return run;
}

} // namespace lumenframe::test

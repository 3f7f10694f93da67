// The quit as the program runs it, in this process: it lasts as long as the saves in flight and no
// longer, a second request (Quit or Ctrl+Q again, another signal) ends the wait at once, and the limit
// ends a wait for work that never finishes.

#include "QuitInProcess.h"

#include "WorkInFlight.h"
#include "app/QuitSequence.h"
#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace lumenframe;
using namespace lumenframe::test;
using namespace std::chrono_literals;
using State = QuitSequence::State;

namespace {

// The program's own limit: a quit that waits it out fails every bound below.
constexpr std::chrono::milliseconds limit{10000};

} // namespace

TEST(QuitSequence, TheQuitEndsAsSoonAsTheLastSaveIsLetGo)
{
    enum class Release { none, interfaceThread, workerThread };
    struct Case {
        const char *name;
        Release release;
    } const cases[] = {
        {"nothing in flight", Release::none},
        {"a save finishing on the interface thread", Release::interfaceThread},
        {"a save finishing on a worker thread", Release::workerThread},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::thread worker;
        const QuitRun run = quitInProcess(limit, [&](QuitSequence &) {
            if (c.release == Release::none) return;
            auto hold = std::make_shared<WorkInFlight::Hold>(WorkInFlight::shared().hold());
            if (c.release == Release::interfaceThread) {
                QTimer::singleShot(300, [hold] { hold->reset(); });
                return;
            }
            worker = std::thread([hold]() mutable {
                std::this_thread::sleep_for(300ms);
                hold.reset();
            });
        });
        if (worker.joinable()) worker.join();
        EXPECT_EQ(run.state, State::finished);
        EXPECT_TRUE(run.abandoned.isEmpty());
        // About 0.3 s; the bound is generous for a loaded machine, and far from the limit.
        EXPECT_LT(run.ms, 5000) << "the quit did not hear that the last save was done";
        EXPECT_EQ(WorkInFlight::shared().count(), 0);
    }
}

TEST(QuitSequence, WorkBegunAsTheQuitBeginsIsWaitedFor)
{
    // A recording stopped by the quit takes its hold only as the quit begins.
    std::shared_ptr<WorkInFlight::Hold> stopped;
    const QuitRun run = quitInProcess(limit, [&](QuitSequence &quitting) {
        QObject::connect(&quitting, &QuitSequence::began, [&stopped] {
            stopped = std::make_shared<WorkInFlight::Hold>(WorkInFlight::shared().hold());
            QTimer::singleShot(400, [hold = stopped] { hold->reset(); });
        });
    });
    EXPECT_EQ(run.state, State::finished);
    EXPECT_GE(run.ms, 350) << "the quit did not wait for the stopped recording";
    EXPECT_LT(run.ms, 5000);
}

TEST(QuitSequence, ASecondRequestEndsTheWaitAtOnce)
{
    struct Case {
        const char *name;
        std::function<void()> again;
    } const cases[] = {
        // The tray's Quit and the editors' Ctrl+Q.
        {"Quit again", [] { QCoreApplication::quit(); }},
        {"SIGTERM", [] { ::raise(SIGTERM); }},
        {"SIGINT", [] { ::raise(SIGINT); }},
        {"SIGHUP", [] { ::raise(SIGHUP); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QuitSignals quitSignals;
        // A save that never finishes while the test runs.
        WorkInFlight::Hold stuck = WorkInFlight::shared().hold();
        const QuitRun run = quitInProcess(limit, [&](QuitSequence &quitting) {
            QObject::connect(&quitting, &QuitSequence::began, [&c] { QTimer::singleShot(200, c.again); });
        });
        EXPECT_EQ(run.state, State::abandoned);
        EXPECT_EQ(run.abandoned, QList<int>{1});
        // About 0.2 s.
        EXPECT_LT(run.ms, 3000) << "the second request did not end the wait";
        stuck.reset();
    }
}

TEST(QuitSequence, TheLimitEndsAWaitForWorkThatNeverFinishes)
{
    WorkInFlight::Hold stuck = WorkInFlight::shared().hold();
    const QuitRun run = quitInProcess(1000ms);
    EXPECT_EQ(run.state, State::abandoned);
    EXPECT_EQ(run.abandoned, QList<int>{1});
    EXPECT_GE(run.ms, 900);
    EXPECT_LT(run.ms, 5000);
    stuck.reset();
}

TEST(QuitSequence, RequestsAfterTheEndDoNothing)
{
    QuitSequence quitting(WorkInFlight::shared(), limit);
    int began = 0;
    QObject::connect(&quitting, &QuitSequence::began, [&began] { ++began; });
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    ASSERT_EQ(quitting.state(), State::finished);
    quitting.request();
    EXPECT_EQ(quitting.state(), State::finished);
    EXPECT_EQ(began, 1);
}

// The session ends and Ctrl+C follows before the application has had a turn: two requests, not one.
TEST(QuitSequence, TwoSignalsAtOnceEndTheWaitToo)
{
    const QuitSignals quitSignals;
    QuitSequence quitting(WorkInFlight::shared(), limit);
    WorkInFlight::Hold stuck = WorkInFlight::shared().hold();
    QElapsedTimer clock;
    QTimer::singleShot(0, [&clock] {
        clock.start();
        ::raise(SIGTERM);
        ::raise(SIGINT);
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(60000);
    QCoreApplication::exec();
    EXPECT_EQ(quitting.state(), State::abandoned);
    EXPECT_LT(clock.elapsed(), 3000);
    stuck.reset();
}

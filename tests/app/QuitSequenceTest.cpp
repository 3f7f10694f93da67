// The quit as the program runs it, in this process: it lasts as long as the saves in flight and no
// longer, a second request (Quit or Ctrl+Q again, another signal) ends the wait at once, the limit ends
// a signal's wait for work that never finishes while a Quit the user chose waits however long the
// saves take, and every end from outside the event loop has a status that says what happened.

#include "QuitInProcess.h"

#include "WorkInFlight.h"
#include "app/QuitDeadline.h"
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
    // The tray's Quit and the editors' Ctrl+Q, or a quit signal.
    const std::function<void(QuitSequence &)> quitAgain = [](QuitSequence &) { QCoreApplication::quit(); };
    const auto signal = [](int number) { return [number](QuitSequence &) { ::raise(number); }; };
    struct Case {
        const char *name;
        QuitAsk first;
        std::function<void(QuitSequence &)> again;
    } const cases[] = {
        {"Quit, then Quit again", QuitAsk::user, quitAgain},
        {"SIGTERM, then SIGTERM", QuitAsk::session, signal(SIGTERM)},
        {"SIGTERM, then SIGINT", QuitAsk::session, signal(SIGINT)},
        {"SIGHUP, then SIGHUP", QuitAsk::session, signal(SIGHUP)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QuitSignals> quitSignals;
        // A save that never finishes while the test runs.
        WorkInFlight::Hold stuck = WorkInFlight::shared().hold();
        const QuitRun run = quitInProcess(
            limit,
            [&](QuitSequence &quitting) {
                quitSignals = std::make_unique<QuitSignals>(quitting);
                QObject::connect(&quitting, &QuitSequence::began,
                                 [&c, &quitting] { QTimer::singleShot(200, [&] { c.again(quitting); }); });
            },
            60000, c.first == QuitAsk::session ? QuitAsk::session : QuitAsk::user);
        quitSignals.reset();
        EXPECT_EQ(run.state, State::abandoned);
        EXPECT_EQ(run.abandoned, QList<int>{1});
        // About 0.2 s.
        EXPECT_LT(run.ms, 3000) << "the second request did not end the wait";
        stuck.reset();
    }
}

TEST(QuitSequence, TheLimitEndsASignalsWaitForWorkThatNeverFinishes)
{
    WorkInFlight::Hold stuck = WorkInFlight::shared().hold();
    const QuitRun run = quitInProcess(1000ms, {}, 60000, QuitAsk::session);
    EXPECT_EQ(run.state, State::abandoned);
    EXPECT_EQ(run.abandoned, QList<int>{1});
    EXPECT_GE(run.ms, 900);
    EXPECT_LT(run.ms, 5000);
    stuck.reset();
}

// The user chose Quit: their saves are worth any wait, and what they look at says that it waits.
TEST(QuitSequence, AQuitTheUserChoseWaitsForTheSavesPastTheLimit)
{
    auto save = std::make_shared<WorkInFlight::Hold>(WorkInFlight::shared().hold());
    QList<int> waitingFor;
    const QuitRun run = quitInProcess(500ms, [&](QuitSequence &quitting) {
        QObject::connect(&quitting, &QuitSequence::waiting, [&waitingFor](int n) { waitingFor.append(n); });
        // Three limits and more.
        QTimer::singleShot(2000, [save] { save->reset(); });
    });
    EXPECT_EQ(run.state, State::finished) << "the user's save was given up";
    EXPECT_TRUE(run.abandoned.isEmpty());
    EXPECT_GE(run.ms, 1900);
    EXPECT_EQ(waitingFor, QList<int>{1}) << "nothing said that the quit waits";
}

// The session ends while the user's Quit waits: from then on the limit holds.
TEST(QuitSequence, ASignalDuringTheUsersQuitSetsTheLimitFromThen)
{
    WorkInFlight::Hold stuck = WorkInFlight::shared().hold();
    const QuitRun run = quitInProcess(1000ms, [](QuitSequence &quitting) {
        QTimer::singleShot(1500, [&quitting] { quitting.requestForSession(); });
    });
    EXPECT_EQ(run.state, State::abandoned);
    EXPECT_EQ(run.abandoned, QList<int>{1});
    EXPECT_GE(run.ms, 2400);
    EXPECT_LT(run.ms, 8000);
    stuck.reset();
}

// When the interface thread itself is held up, the process ends from outside the event loop: with a
// status that is never success's when the quit ran past its limit or work was cut off, and success's
// when a second signal found nothing left to save.
TEST(QuitSequenceDeathTest, AnEndFromOutsideTheEventLoopSaysWhatHappened)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit passes while the interface thread waits on something else.
    EXPECT_EXIT(
        {
            WorkInFlight::Hold stuck = WorkInFlight::shared().hold();
            QuitSequence quitting(WorkInFlight::shared(), 300ms);
            quitting.requestForSession();
            std::this_thread::sleep_for(30s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(QuitStatus::overdue), "longer than its limit");
    // A second signal while the interface thread is held up (a file that blocks its reader).
    for (const bool saving : {true, false}) {
        SCOPED_TRACE(saving ? "a save under way" : "nothing under way");
        EXPECT_EXIT(
            {
                WorkInFlight::Hold stuck = saving ? WorkInFlight::shared().hold() : nullptr;
                QuitSequence quitting(WorkInFlight::shared(), 20s);
                QuitSignals quitSignals(quitting);
                ::raise(SIGTERM);
                QCoreApplication::processEvents();
                ::raise(SIGTERM);
                std::this_thread::sleep_for(30s);
                std::exit(7);
            },
            ::testing::ExitedWithCode(saving ? QuitStatus::lost : QuitStatus::saved), "as asked again");
    }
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
    QuitSequence quitting(WorkInFlight::shared(), limit);
    const QuitSignals quitSignals(quitting);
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

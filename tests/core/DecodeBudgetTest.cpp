// The application's decode budget: shares taken and given back, and one queue served in order.
#include "DecodeBudget.h"

#include "Await.h"
#include "Wait.h"

#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

TEST(DecodeBudgetTest, APictureThatNeedsExactlyWhatIsFreeOrTheWholeBudgetGetsIt)
{
    DecodeBudget budget(100);
    EXPECT_TRUE(budget.admits(100));
    auto whole = budget.tryTake(100);
    ASSERT_TRUE(whole) << "exactly the whole budget";
    EXPECT_EQ(budget.available(), 0);
    whole.reset();
    auto part = budget.tryTake(60);
    ASSERT_TRUE(part);
    auto rest = budget.tryTake(40);
    ASSERT_TRUE(rest) << "exactly what is free";
    rest.reset();
    // Waiting for exactly what comes back: served as soon as it does, then the file after it.
    const auto all = budget.request(100);
    const auto next = budget.request(1);
    QtConcurrent::run([share = std::move(part)]() mutable { share.reset(); }).waitForFinished();
    ASSERT_TRUE(waitUntil([&] { return all->served().isFinished(); }, 2000)) << "never served: every later file waits";
    ASSERT_TRUE(all->take());
    ASSERT_TRUE(waitUntil([&] { return next->served().isFinished(); }, 2000));
    ASSERT_TRUE(next->take());
    EXPECT_EQ(budget.available(), 100);
    EXPECT_EQ(budget.waiting(), 0);
}

TEST(DecodeBudgetTest, SharesComeBackAndWaitersGetThemInTurn)
{
    DecodeBudget budget(100);
    EXPECT_FALSE(budget.tryTake(101)) << "never admitted";
    auto first = budget.tryTake(60);
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.tryTake(50));
    auto waiting = budget.take(50);
    QTest::qWait(50);
    EXPECT_EQ(budget.available(), 40);
    // A smaller request after it would fit, but waits its turn.
    EXPECT_FALSE(budget.tryTake(30));
    auto later = budget.take(30);
    QTest::qWait(50);
    EXPECT_EQ(budget.available(), 40);
    EXPECT_EQ(budget.waiting(), 2);
    // Given back from another thread, as a finished decode does.
    QtConcurrent::run([share = std::move(first)]() mutable { share.reset(); }).waitForFinished();
    auto second = await(std::move(waiting));
    ASSERT_TRUE(second);
    auto third = await(std::move(later));
    ASSERT_TRUE(third);
    EXPECT_EQ(budget.available(), 20);
    third.reset();
    EXPECT_EQ(budget.available(), 50);
    EXPECT_FALSE(await(budget.take(101)));
    second.reset();
    EXPECT_EQ(budget.available(), 100);
    const std::pair<qint64, const char *> sizes[] = {
        {qint64(1) << 30, "1 GB"}, {qint64(3'600'000'000), "3.4 GB"}, {640 << 20, "640 MB"}, {1000, "1 MB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(DecodeBudget::describe(bytes), QLatin1String(text));
}

// What a picture needs beside the limit it passes: the figures read in the order they are in.
TEST(DecodeBudgetTest, AFigureBeyondTheLimitReadsLargerThanIt)
{
    constexpr qint64 mb = qint64(1) << 20, gb = qint64(1) << 30;
    const struct {
        qint64 needed;
        qint64 limit;
        const char *neededText;
        const char *limitText;
    } cases[] = {
        {3'600'000'000, gb, "3.4 GB", "1 GB"},
        // Just past the limit: as many decimals as it takes.
        {1'100'000'000, gb, "1.02 GB", "1 GB"},
        {gb + 1, gb, "1.000000001 GB", "1 GB"},
        // A limit just short of a gigabyte is named in gigabytes beside one.
        {gb + mb, 1023 * mb, "1.001 GB", "0.999 GB"},
        {700 * mb, 512 * mb, "700 MB", "512 MB"},
        {3'600'000'000, 64 * mb, "3.4 GB", "64 MB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.neededText);
        const auto [needed, limit] = DecodeBudget::describeBeyond(c.needed, c.limit);
        EXPECT_EQ(needed, QLatin1String(c.neededText));
        EXPECT_EQ(limit, QLatin1String(c.limitText));
    }
}

TEST(DecodeBudgetTest, ARequestDroppedAtTheHeadLetsTheOneBehindItThatFitsGoAtOnce)
{
    const struct {
        const char *name;
        qint64 held;
        qint64 head;
        // Served at once (its share never taken before it is dropped), or still waiting.
        bool headServed;
    } cases[] = {{"still waiting, 30 of 40 free", 60, 50, false}, {"served, its share not taken", 30, 50, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DecodeBudget budget(100);
        const auto held = budget.tryTake(c.held);
        ASSERT_TRUE(held);
        auto head = budget.request(c.head);
        const auto next = budget.request(30);
        EXPECT_EQ(head->served().isFinished(), c.headServed);
        ASSERT_FALSE(next->served().isFinished());
        // Dropped on another thread, as a decode's caller may.
        QtConcurrent::run([request = std::move(head)]() mutable { request.reset(); }).waitForFinished();
        ASSERT_TRUE(next->served().isFinished()) << "the dropped request still holds the queue";
        const auto share = next->take();
        ASSERT_TRUE(share);
        EXPECT_EQ(budget.available(), 100 - c.held - 30);
        EXPECT_EQ(budget.waiting(), 0);
        const auto later = budget.request(budget.available());
        EXPECT_TRUE(later->served().isFinished()) << "the queue stands still";
    }
}

// Stamps of a sound source's chunks: never early, and right for sources that deliver chunk by chunk
// and for ones that deliver blocks.

#include "MicrophoneClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace lumenframe::platform;

namespace {

constexpr int rate = 48000;
constexpr int chunk = 1024;
constexpr int64_t second = 1000000000;
// The capture time of sample `index` of a source that started at 10 s.
int64_t captured(int64_t index) { return 10 * second + index * second / rate; }

struct Read {
    // The chunk's read returns this long after its last sample was captured.
    int64_t late;
    bool waited;
};

struct Case {
    const char *name;
    std::vector<Read> reads;
    // A stamp may lie this far after the chunk's capture, at most.
    int64_t slack;
};

std::vector<Read> steady(int n) { return std::vector<Read>(size_t(n), Read{1000000, true}); }

// Blocks of `perBlock` chunks, each handed over when its last chunk was captured.
std::vector<Read> blocks(int count, int perBlock)
{
    std::vector<Read> reads;
    for (int b = 0; b < count; ++b)
        for (int k = 0; k < perBlock; ++k)
            reads.push_back({int64_t(perBlock - 1 - k) * chunk * second / rate + 500000, k == 0});
    return reads;
}

} // namespace

TEST(MicrophoneClock, StampsAreNeverEarlyAndLateByLittle)
{
    std::vector<Read> stalled = steady(40);
    // A read held up by 90 ms: the three chunks captured meanwhile are read at once after it.
    stalled[20] = {90000000, true};
    stalled[21] = {90000000 - chunk * second / rate, false};
    stalled[22] = {90000000 - 2 * chunk * second / rate, false};
    const Case cases[] = {
        {"chunk by chunk", steady(100), 2000000},
        {"two-second blocks", blocks(4, 94), 3000000},
        {"a stalled read", stalled, 3000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MicrophoneClock clock(rate);
        std::vector<int64_t> stamps;
        int64_t index = 0;
        for (const Read &read : c.reads) {
            index += chunk;
            for (const MicrophoneClock::Chunk &stamped :
                 clock.read(std::vector<float>(chunk), captured(index) + read.late, read.waited))
                stamps.push_back(stamped.time);
        }
        for (const MicrophoneClock::Chunk &stamped : clock.flush())
            stamps.push_back(stamped.time);
        ASSERT_EQ(stamps.size(), c.reads.size());
        for (size_t i = 0; i < stamps.size(); ++i) {
            const int64_t truth = captured(int64_t(i) * chunk);
            EXPECT_GE(stamps[i], truth) << "chunk " << i;
            EXPECT_LE(stamps[i] - truth, c.slack) << "chunk " << i;
        }
    }
}

TEST(MicrophoneClock, TheNewestSampleIsBoundedByTheEarlierBlocks)
{
    MicrophoneClock clock(rate);
    int64_t index = 0;
    // One block of 94 chunks read, then the next block's first chunk comes (two seconds later).
    for (const Read &read : blocks(1, 94)) {
        index += chunk;
        clock.read(std::vector<float>(chunk), captured(index) + read.late, read.waited);
    }
    index += chunk;
    clock.read(std::vector<float>(chunk), captured(index) + 2 * second, true);
    // That chunk was captured two seconds before it came: the earlier block says so.
    EXPECT_GE(clock.readUntil(), captured(index));
    EXPECT_LE(clock.readUntil() - captured(index), 3000000);
}

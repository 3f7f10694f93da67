// The connection guard on its own, over socket pairs: an answer's deadline is set by its length, and
// an answer the server paces itself has none.
#include "ConnectionGuard.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using lumenframe::standin::ConnectionGuard;

namespace {

using Clock = std::chrono::steady_clock;

// Whether the guard shut the other end of `fd` down within `timeoutMs`.
bool shutWithin(int fd, int timeoutMs)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

} // namespace

TEST(ConnectionGuardTest, AnAnswerIsCutOnceItHasHadTheGraceAndItsLengthsWorth)
{
    using namespace std::chrono_literals;
    const ConnectionGuard::Limits limits{5000ms, 30000ms, 300ms, 64 * 1024, 64, 128};
    struct Case {
        const char *name;
        bool bounded;
        bool cut;
        // How long to wait for the cut: against a hang, or well past where it would have come.
        int waitMs;
    };
    for (const Case c : {Case{"an answer", true, true, 20000}, Case{"a paced answer", false, false, 4000}}) {
        SCOPED_TRACE(c.name);
        ConnectionGuard guard(limits);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const std::uint64_t id = guard.begin(pair[0]);
        ASSERT_NE(id, 0u);
        guard.headersRead(id, false);
        const auto start = Clock::now();
        // 128 KiB: the grace and two seconds.
        guard.answering(id, 128 * 1024, c.bounded);
        const bool cut = shutWithin(pair[1], c.waitMs);
        const double after = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(cut, c.cut) << "after " << after << " s";
        // Never before its time, however busy the machine.
        if (cut) EXPECT_GE(after, 2.2);
        guard.end(id);
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

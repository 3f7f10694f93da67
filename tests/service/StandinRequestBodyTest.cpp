// Request bodies the stand-in should not read, or not read the way the client asks: a refused file
// transfer that drips in, a body whose length is ambiguous, a body for no route.
#include "SlowConnection.h"
#include "StandinClient.h"
#include "StandinInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace lumenframe::test;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The server's peak resident memory so far, in bytes (0 when it cannot be read).
long long peakMemoryOf(long long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

class StandinRequestBodyTest : public ::testing::Test {
protected:
    StandinInstance instance;
    const StandinEndpoint &endpoint = instance.endpoint();
};

} // namespace

// A file transfer refused at its address, whose body then drips in a byte at a time, holds nothing the
// other routes need while it is read: a sign-in meanwhile is answered as quickly as ever.
TEST_F(StandinRequestBodyTest, ADrippingRefusedFileTransferDoesNotHoldUpSignIns)
{
    auto client = endpoint.client();
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    auto start = client->Post("/api/v4/videos/start", bearer(tokens["access_token"]), json({{"size", 1 << 20}}).dump(),
                              "application/json");
    ASSERT_TRUE(start && start->status == 200);
    std::string path = pathOf(json::parse(start->body)["uploadUrl"], endpoint.origin);
    path = path.substr(0, path.find('?')) + "?sig=not-the-signature";

    SlowConnection slow(endpoint.port, {}, 20000);
    ASSERT_TRUE(slow.handshake());
    ASSERT_TRUE(slow.sendEncrypted("PUT " + path +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: video/mp4\r\n"
                                   "Content-Length: 1048576\r\n\r\nx"));
    std::atomic<bool> stop = false;
    std::thread drip([&] {
        const auto began = Clock::now();
        while (!stop && secondsSince(began) < 25 && slow.sendEncrypted("x"))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    // The refusal is being read by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto signInStart = Clock::now();
    EXPECT_NO_THROW(signIn(*endpoint.client(), kPro, StandinInstance::kPassword));
    const double waited = secondsSince(signInStart);
    stop = true;
    drip.join();
    // While the refusal holds the store, the sign-in waits until the dripping connection is cut (10 s
    // or more).
    EXPECT_LT(waited, 7.0);
    std::printf("[ measured ] a sign-in beside a dripping refused file transfer: %.3f s\n", waited);
}

// A request whose body's length could be read two ways, or not at all, is refused as soon as its head
// is in, and the connection closed: it never has its body read by a rule the deadlines do not know.
TEST_F(StandinRequestBodyTest, RequestsWhoseBodyLengthIsAmbiguousAreRefusedBeforeTheirBody)
{
    struct Case {
        const char *name;
        std::string head;
        const char *status;
    };
    const std::string token = "POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string storage = "PUT /storage/unknown?sig=x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: video/mp4\r\n";
    for (const Case &c : {
             Case{"no length and chunked", token + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", "400"},
             Case{"a length and chunked, a file", storage + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
                  "400"},
             Case{"two lengths", token + "Content-Length: 5\r\nContent-Length: 100\r\n\r\n", "400"},
             Case{"an encoding other than chunked", storage + "Transfer-Encoding: gzip, chunked\r\n\r\n", "400"},
             Case{"neither a length nor chunked", token + "\r\n", "411"},
         }) {
        SCOPED_TRACE(c.name);
        SlowConnection slow(endpoint.port, {}, 10000);
        ASSERT_TRUE(slow.handshake());
        const auto start = Clock::now();
        ASSERT_TRUE(slow.sendEncrypted(c.head));
        // Read with the connection's 10 s timeout: the answer, or nothing when the server waits for a body.
        const std::string answer = slow.readAnswerHead().substr(0, 12);
        const double waited = secondsSince(start);
        EXPECT_EQ(answer, std::string("HTTP/1.1 ") + c.status) << "after " << waited << " s";
        // The server reads no more from it: whatever follows would be taken as the body.
        if (!answer.empty()) EXPECT_TRUE(slow.closedAfterAnswer());
        std::printf("[ measured ] %s: %s after %.3f s\n", c.name, answer.empty() ? "no answer" : answer.c_str(),
                    waited);
    }
}

// A body for a route that does not exist is answered before it is read, so it is never held in memory.
TEST_F(StandinRequestBodyTest, ABodyForNoRouteIsRefusedUnread)
{
    struct Case {
        const char *name;
        std::string requestLine;
    };
    constexpr std::size_t kBody = 64u << 20;
    const std::string piece(1u << 20, 'v');
    const long long peakBefore = peakMemoryOf(instance.pid());
    ASSERT_GT(peakBefore, 0);
    for (const Case &c : {Case{"a file address no file has", "PUT /storage/a.b HTTP/1.1"},
                          Case{"a path nothing answers", "POST /nowhere HTTP/1.1"},
                          Case{"a method the route does not take", "PATCH /oauth/token HTTP/1.1"}}) {
        SCOPED_TRACE(c.name);
        SlowConnection slow(endpoint.port, {}, 10000);
        ASSERT_TRUE(slow.handshake());
        ASSERT_TRUE(slow.sendEncrypted(
            c.requestLine +
            "\r\nHost: 127.0.0.1\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n"));
        const bool answeredFirst = slow.answerWaiting(5000);
        std::size_t sent = 0;
        if (!answeredFirst)
            while (sent < kBody && slow.sendEncrypted(piece))
                sent += piece.size();
        EXPECT_TRUE(answeredFirst) << "answered only after " << sent << " bytes of the body";
        EXPECT_EQ(slow.readAnswerHead().substr(0, 12), "HTTP/1.1 404");
        if (answeredFirst) EXPECT_TRUE(slow.closedAfterAnswer());
    }
    const long long grown = peakMemoryOf(instance.pid()) - peakBefore;
    // Reading them whole holds at least one body in memory: 64 MiB or more.
    EXPECT_LT(grown, 16ll << 20);
    std::printf("[ measured ] bodies for no route: the server's peak memory grew by %.1f MiB\n",
                static_cast<double>(grown) / (1 << 20));
}

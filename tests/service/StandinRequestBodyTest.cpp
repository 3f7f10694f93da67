// Request bodies the stand-in should not read, or not read the way the client asks: a refused file
// transfer that drips in, a body whose length is ambiguous, a body for no route.
#include "SlowConnection.h"
#include "StandinClient.h"
#include "StandinServerTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace lumenframe::test;
using nlohmann::json;

namespace {

class StandinRequestBodyTest : public StandinServerTest {};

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

// Sixteen large bodies at once, each sent a piece at a time so that all are on their way together, to
// the routes that take a body from anyone: none is held whole in memory (a route that needs a few kB
// refuses a larger body before reading it, an upload goes to disk or to nowhere as it arrives), and
// the server's memory is back near where it was once they are gone.
TEST_F(StandinRequestBodyTest, LargeBodiesSentAtOnceAreNotHeldInMemory)
{
    constexpr std::size_t kConnections = 16;
    constexpr std::size_t kLarge = 64u << 20;
    constexpr std::size_t kPiece = 1u << 20;
    constexpr long long kBound = 100ll << 20;
    const std::string boundary = "----LumenframeFormBoundaryMemoryTest";
    // A form with a token and an image as the client sends it, `size` bytes in all.
    auto upload = [&boundary](std::size_t size) {
        const std::string start =
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nnot-a-token\r\n--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"image.png\"\r\n"
            "Content-Type: image/png\r\n\r\n";
        const std::string end = "\r\n--" + boundary + "--\r\n";
        return start + pngBytes(size - start.size() - end.size()) + end;
    };
    const std::string form = "grant_type=refresh_token&refresh_token=" + std::string(kLarge - 39, 'a');
    ASSERT_EQ(form.size(), kLarge);
    struct Case {
        const char *name;
        std::string head;
        const std::string *body;
        const char *status;
    };
    const std::string multipart = "multipart/form-data; boundary=" + boundary;
    const std::string largeUpload = upload(kLarge);
    // Within the size an upload may have: taken whole, and refused for its token.
    const std::string fittingUpload = upload(10u << 20);
    auto head = [](const std::string &requestLine, const std::string &type, std::size_t length) {
        return requestLine + "\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    const std::string formType = "application/x-www-form-urlencoded";
    const Case cases[] = {
        {"the token endpoint", head("POST /oauth/token HTTP/1.1", formType, kLarge), &form, "413"},
        {"the sign-in form", head("POST /oauth/authorize HTTP/1.1", formType, kLarge), &form, "413"},
        {"the control endpoint without its credential",
         head("POST /_control/faults HTTP/1.1", "application/json", kLarge), &form, "403"},
        {"an image upload too large to take", head("POST /api/v2/upload/ HTTP/1.1", multipart, kLarge), &largeUpload,
         "413"},
        {"an image upload that fits", head("POST /api/v2/upload/ HTTP/1.1", multipart, fittingUpload.size()),
         &fittingUpload, "200"},
    };

    ASSERT_TRUE(endpoint.client()->Get("/.well-known/oauth-authorization-server"));
    const long long idle = residentMemoryOf(instance.pid());
    ASSERT_GT(idle, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<SlowConnection>> connections;
        for (std::size_t i = 0; i < kConnections; ++i) {
            connections.push_back(std::make_unique<SlowConnection>(endpoint.port, std::string(), 60000));
            ASSERT_TRUE(connections.back()->handshake());
            ASSERT_TRUE(connections.back()->sendEncrypted(c.head));
        }
        long long peak = residentMemoryOf(instance.pid());
        std::vector<bool> open(kConnections, true);
        for (std::size_t offset = 0; offset < c.body->size(); offset += kPiece) {
            for (std::size_t i = 0; i < kConnections; ++i)
                if (open[i] && !connections[i]->sendEncrypted(c.body->substr(offset, kPiece))) open[i] = false;
            peak = std::max(peak, residentMemoryOf(instance.pid()));
            if (std::none_of(open.begin(), open.end(), [](bool o) { return o; })) break;
        }
        for (std::size_t i = 0; i < kConnections; ++i)
            if (open[i])
                EXPECT_EQ(connections[i]->readAnswerHead().substr(0, 12), std::string("HTTP/1.1 ") + c.status) << i;
        connections.clear();

        // What the server took is given back once the connections are gone.
        long long after = residentMemoryOf(instance.pid());
        for (int wait = 0; wait < 50 && after - idle >= kBound; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            after = residentMemoryOf(instance.pid());
        }
        // Held whole, sixteen such bodies take 160 MiB to over 1 GiB.
        EXPECT_LT(peak - idle, kBound) << "at most " << mebibytes(peak - idle) << " MiB above idle";
        EXPECT_LT(after - idle, kBound) << mebibytes(after - idle) << " MiB above idle once they were gone";
        std::printf("[ measured ] %zu bodies for %s: resident memory at most %.1f MiB above idle, %.1f MiB after\n",
                    kConnections, c.name, mebibytes(peak - idle), mebibytes(after - idle));
    }
}

// The bodies the server reads into memory share one bound: while bodies still arriving take it up,
// another is refused at once (503, unread), and once they are done it is taken again.
TEST_F(StandinRequestBodyTest, TheBodiesHeldInMemoryShareOneBound)
{
    // The largest body a route reads into memory (a control request, with the credential), and how
    // many such bodies the bound holds.
    constexpr std::size_t kBody = 16u << 20;
    constexpr int kHeld = 2;
    auto request = [this](const std::string &path) {
        return "POST /_control/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Admin-Secret: " + endpoint.adminSecret +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" + [&] {
                   std::string rule = json({{"path", path}, {"status", 418}}).dump();
                   return rule + std::string(kBody - rule.size(), ' ');
               }();
    };
    std::vector<std::unique_ptr<SlowConnection>> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(std::make_unique<SlowConnection>(endpoint.port, std::string(), 30000));
        ASSERT_TRUE(held.back()->handshake());
        // All but the last byte: well ahead of the body's deadline, and not yet handed to the route.
        const std::string bytes = request("/held-" + std::to_string(i));
        ASSERT_TRUE(held.back()->sendEncrypted(bytes.substr(0, bytes.size() - 1)));
    }
    SlowConnection refused(endpoint.port, {}, 20000);
    ASSERT_TRUE(refused.handshake());
    const std::string bytes = request("/refused");
    ASSERT_TRUE(refused.sendEncrypted(bytes.substr(0, bytes.find("\r\n\r\n") + 4)));
    // Without the bound it is read like the others: no answer before its body is in.
    EXPECT_EQ(refused.readAnswerHead().substr(0, 12), "HTTP/1.1 503");
    EXPECT_TRUE(refused.closedAfterAnswer());

    // Each held body was taken whole.
    for (int i = 0; i < kHeld; ++i) {
        const std::string last = request("/held-" + std::to_string(i));
        ASSERT_TRUE(held[i]->sendEncrypted(last.substr(last.size() - 1)));
        EXPECT_EQ(held[i]->readAnswerHead().substr(0, 12), "HTTP/1.1 200") << i;
    }
    held.clear();
    // Once they are done, the bound has room again.
    int status = 0;
    for (int tries = 0; tries < 50 && status != 200; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SlowConnection again(endpoint.port, {}, 20000);
        ASSERT_TRUE(again.handshake());
        ASSERT_TRUE(again.sendEncrypted(request("/again")));
        const std::string answer = again.readAnswerHead();
        status = answer.size() >= 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
    }
    EXPECT_EQ(status, 200);
}

// A chunked file transfer is read by the strict grammar: a chunk size is hex digits and nothing else,
// so a size that one reader takes as 5 and another as 0 or as no size at all is refused, and its
// connection ended.
TEST_F(StandinRequestBodyTest, ChunkSizesAreReadByTheStrictGrammar)
{
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    struct Case {
        const char *name;
        std::string body;
        const char *status;
    };
    const Case cases[] = {
        {"plain hex sizes", "5\r\nhello\r\n0\r\n\r\n", "200"},
        {"a size with an extension", "5;name=value\r\nhello\r\n0\r\n\r\n", "200"},
        {"a size written 0x5", "0x5\r\nhello\r\n0\r\n\r\n", "400"},
        {"a size after a space", " 5\r\nhello\r\n0\r\n\r\n", "400"},
        {"a size followed by a space", "5 \r\nhello\r\n0\r\n\r\n", "400"},
        {"a size line ended by a bare line feed", "5\nhello\r\n0\r\n\r\n", "400"},
        {"data longer than its size", "4\r\nhello\r\n0\r\n\r\n", "400"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto start = client->Post("/api/v4/videos/start", bearer(tokens["access_token"]), json({{"size", 5}}).dump(),
                                  "application/json");
        ASSERT_TRUE(start && start->status == 200);
        const std::string path = pathOf(json::parse(start->body)["uploadUrl"], endpoint.origin);
        SlowConnection connection(endpoint.port, {}, 10000);
        ASSERT_TRUE(connection.handshake());
        ASSERT_TRUE(connection.sendEncrypted("PUT " + path +
                                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: video/mp4\r\n"
                                             "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                                             c.body));
        bool closed = false;
        const std::string answer = connection.readUntilClosed(closed);
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answer;
        EXPECT_TRUE(closed);
    }
}

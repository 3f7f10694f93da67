// The stand-in's connections under slow and silent clients: connections that never speak, that
// trickle their handshake, head or body, that come from many addresses, or that are kept alive and
// trickle their next request. None may keep a real request waiting long.
#include "ReconnectingFlood.h"
#include "SlowConnection.h"
#include "StandinClient.h"
#include "StandinServerTest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace lumenframe::test;
using nlohmann::json;

namespace {

// The server's threads (connections served at once).
constexpr int kServerThreads = 256;
// Connections from one address the server waits on at once; beyond it, it closes that address's oldest.
constexpr int kWaitingPerAddress = 64;

class StandinConnectionTest : public StandinServerTest {
protected:
    // How long a real request from a fresh connection takes to be answered; none when it gets no
    // answer (or not the right one) within `timeoutSeconds`.
    std::optional<double> tryARealRequest(std::string *failure = nullptr, int timeoutSeconds = 60)
    {
        const auto start = Clock::now();
        auto real = endpoint.client();
        real->set_connection_timeout(timeoutSeconds);
        real->set_read_timeout(timeoutSeconds);
        auto discovery = real->Get("/.well-known/oauth-authorization-server");
        const double waited = secondsSince(start);
        if (discovery && discovery->status == 200) return waited;
        if (failure)
            *failure =
                (discovery ? "status " + std::to_string(discovery->status) : httplib::to_string(discovery.error())) +
                " after " + std::to_string(waited) + " s";
        return std::nullopt;
    }

    // The same; fails the test when it gets no answer.
    double timeARealRequest()
    {
        const auto start = Clock::now();
        std::string failure;
        const auto waited = tryARealRequest(&failure);
        EXPECT_TRUE(waited) << failure;
        return waited.value_or(secondsSince(start));
    }

    // A signed-in recording upload of `size` bytes sent a piece of `piece` bytes every `interval`, as
    // a client on a slow link sends it; its status (0: no answer) and how long it took. `sent` follows
    // what has gone out.
    struct SteadyUpload {
        int status = 0;
        double seconds = 0;
        std::string failure;
    };
    SteadyUpload uploadSteadily(std::int64_t size, std::size_t piece, std::chrono::milliseconds interval,
                                std::atomic<std::int64_t> &sent)
    {
        SteadyUpload result;
        const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
        auto start = client->Post("/api/v4/videos/start", bearer(tokens["access_token"]), json({{"size", size}}).dump(),
                                  "application/json");
        if (!start || start->status != 200) {
            result.failure = "the upload did not start";
            return result;
        }
        const std::string path = pathOf(json::parse(start->body)["uploadUrl"], endpoint.origin);
        auto uploader = endpoint.client();
        uploader->set_write_timeout(60);
        uploader->set_read_timeout(60);
        const std::string bytes(piece, 'v');
        const auto began = Clock::now();
        auto answer = uploader->Put(
            path, {}, static_cast<std::size_t>(size),
            [&](std::size_t, std::size_t length, httplib::DataSink &sink) {
                std::this_thread::sleep_for(interval);
                const std::size_t n = std::min(length, bytes.size());
                if (!sink.write(bytes.data(), n)) return false;
                sent += static_cast<std::int64_t>(n);
                return true;
            },
            "video/mp4");
        result.seconds = secondsSince(began);
        if (answer) result.status = answer->status;
        else result.failure = httplib::to_string(answer.error());
        return result;
    }
};

// Sends `next(connection, i)` on every connection still open, once every `interval`, on a thread of
// its own, until `limit` has passed or the object goes; remembers which the server has closed.
class Trickler {
public:
    using Next = std::function<std::string(std::size_t connection, std::size_t i)>;

    Trickler(std::vector<std::unique_ptr<SlowConnection>> &connections, std::chrono::milliseconds interval,
             std::chrono::seconds limit, Next next)
        : m_connections(connections), m_closed(connections.size())
    {
        m_thread = std::thread([this, interval, limit, next] {
            const auto start = Clock::now();
            for (std::size_t i = 0; !m_stop && Clock::now() - start < limit; ++i) {
                for (std::size_t c = 0; c < m_connections.size() && !m_stop; ++c)
                    if (!m_closed[c] &&
                        (m_connections[c]->closedByServer() || !m_connections[c]->sendEncrypted(next(c, i)))) {
                        m_closed[c] = true;
                        ++m_closedCount;
                    }
                std::this_thread::sleep_for(interval);
            }
        });
    }
    ~Trickler() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // How many connections the server has closed so far.
    std::size_t closed() const { return m_closedCount; }

private:
    std::vector<std::unique_ptr<SlowConnection>> &m_connections;
    std::vector<bool> m_closed; // the thread's own
    std::atomic<std::size_t> m_closedCount = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace

TEST_F(StandinConnectionTest, IdleConnectionsDoNotStarveTheServer)
{
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(endpoint.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    struct Closer {
        std::vector<int> &fds;
        ~Closer()
        {
            for (int fd : fds)
                ::close(fd);
        }
    } closer{idle};

    const auto start = Clock::now();
    auto discovery = endpoint.client()->Get("/.well-known/oauth-authorization-server");
    ASSERT_TRUE(discovery);
    EXPECT_EQ(discovery->status, 200);
    // Answered beside them, not after them: those past the address's bound are ended at once, the rest
    // wait for their head deadline; were they holding the threads, the request would be answered only
    // once that deadline had closed them all (however fast the machine).
    std::size_t closedBeforeTheAnswer = 0;
    for (int fd : idle) {
        pollfd ready{fd, POLLIN, 0};
        closedBeforeTheAnswer += ::poll(&ready, 1, 0) == 1 ? 1 : 0;
    }
    EXPECT_LT(closedBeforeTheAnswer, idle.size())
        << "answered " << secondsSince(start) << " s in, after every idle connection was closed";

    // Connections that stay silent are closed after a short wait, long before the read timeout.
    for (int fd : idle) {
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 25000), 1);
        char byte = 0;
        EXPECT_LE(::read(fd, &byte, 1), 0);
    }
    // The read timeout would take 30 s.
    EXPECT_LT(secondsSince(start), 25.0);
}

// A handshake or a request head that trickles a byte every half second never lets a read time out;
// the server still cuts it off once it has taken its time.
TEST_F(StandinConnectionTest, TricklingHandshakesAndRequestHeadsAreCutOff)
{
    struct Case {
        const char *name;
        bool handshake;
    };
    for (const Case c : {Case{"a handshake", false}, Case{"a request head", true}}) {
        SCOPED_TRACE(c.name);
        SlowConnection slow(endpoint.port);
        ASSERT_TRUE(slow.connected());
        if (c.handshake) {
            ASSERT_TRUE(slow.handshake());
        } else {
            ASSERT_TRUE(slow.send(kHandshakeStart));
        }
        const std::string head =
            "GET /.well-known/oauth-authorization-server HTTP/1.1\r\nX-Slow: " + std::string(200, 'x');
        const auto start = Clock::now();
        bool closed = false;
        for (std::size_t i = 0; i < head.size() && secondsSince(start) < 40 && !closed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            closed = slow.closedByServer() ||
                     !(c.handshake ? slow.sendEncrypted(head.substr(i, 1)) : slow.send(std::string(1, '\0')));
        }
        EXPECT_TRUE(closed) << "still open after " << secondsSince(start) << " s";
    }
}

// Hundreds of connections from the client's own address that send a byte, or start a handshake and
// stall, hold no thread long enough to keep a real request waiting.
TEST_F(StandinConnectionTest, SlowConnectionsDoNotStarveARealRequest)
{
    struct Case {
        const char *name;
        std::string bytes;
    };
    for (const Case &c : {Case{"one byte each", "\x16"}, Case{"stalled handshakes", kHandshakeStart}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<SlowConnection>> slow;
        for (int i = 0; i < 300; ++i) {
            slow.push_back(std::make_unique<SlowConnection>(endpoint.port));
            ASSERT_TRUE(slow.back()->connected()) << i;
            slow.back()->send(c.bytes);
        }
        // Wait until the server has taken them all in (on a loaded machine that is seconds, not
        // milliseconds): it closes one for each beyond its bound, and those that still reached it
        // after the real request would displace the real one as their address's oldest. The limit
        // is against a hang only.
        const auto start = Clock::now();
        for (int closed = 0; closed < 300 - kWaitingPerAddress;
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            closed =
                static_cast<int>(std::count_if(slow.begin(), slow.end(), [](auto &s) { return s->closedByServer(); }));
            ASSERT_LT(secondsSince(start), 120.0) << closed << " closed";
        }
        const double tookIn = secondsSince(start);
        // Without the bounds, the server closes them only at its read timeout (30 s).
        EXPECT_LT(tookIn, 20.0);
        const double waited = timeARealRequest();
        // Without the bounds, the request waits until the read timeout frees a thread (30 s or more).
        EXPECT_LT(waited, 20.0);
        std::printf("[ measured ] a real request beside 300 connections with %s: %.3f s (taken in after %.3f s)\n",
                    c.name, waited, tookIn);
    }
}

// The head's deadline ends when the head is in: a small body that takes a few seconds more than the
// head's deadline still gets its answer.
TEST_F(StandinConnectionTest, ASlowLegitimateBodyIsAnswered)
{
    const std::string body = "grant_type=refresh_token&client_id=lumenframe-mac&refresh_token=not-a-real-one";
    SlowConnection slow(endpoint.port, {}, 20000);
    ASSERT_TRUE(slow.handshake());
    ASSERT_TRUE(slow.sendEncrypted("POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n"));
    const auto start = Clock::now();
    for (const char byte : body) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7000 / body.size()));
        ASSERT_TRUE(slow.sendEncrypted(std::string(1, byte))) << "cut after " << secondsSince(start) << " s";
    }
    EXPECT_GE(secondsSince(start), 6.0);
    // The refresh token is unknown: the token endpoint's own answer, not a cut connection.
    EXPECT_EQ(slow.readAnswerHead().substr(0, 12), "HTTP/1.1 400");
}

// A body announced near the 64-bit limit is refused by its answer, not cut by a deadline that wrapped.
TEST_F(StandinConnectionTest, AnAbsurdBodyLengthGetsItsAnswer)
{
    SlowConnection slow(endpoint.port, {}, 10000);
    ASSERT_TRUE(slow.handshake());
    ASSERT_TRUE(slow.sendEncrypted("POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Length: 9000000000000000000\r\n\r\n"));
    EXPECT_EQ(slow.readAnswerHead().substr(0, 12), "HTTP/1.1 413");
}

// Full sets of connections that announce a body and then send a byte of it now and then are cut once
// the grace has passed and they fall behind the floor rate, however large a body they announce and
// however it is framed; meanwhile they are bounded in number as heads are, so a real request finds a
// thread at once.
TEST_F(StandinConnectionTest, TricklingBodiesAreCutAndDoNotStarveARealRequest)
{
    struct Case {
        const char *name;
        std::string head;
    };
    const std::string form = "POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n";
    for (const Case &c :
         {Case{"100 kB announced", form + "Content-Length: 100000\r\n\r\ng"},
          Case{"64 MiB announced", form + "Content-Length: 67108864\r\n\r\ng"},
          Case{"chunked", "PUT /storage/unknown?sig=x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: video/mp4\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n10000000\r\ng"}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<SlowConnection>> slow;
        for (int i = 0; i < kServerThreads; ++i) {
            slow.push_back(std::make_unique<SlowConnection>(endpoint.port, std::string(), 30000));
            ASSERT_TRUE(slow.back()->handshake()) << i;
            ASSERT_TRUE(slow.back()->sendEncrypted(c.head));
        }
        const auto start = Clock::now();
        Trickler trickler(slow, std::chrono::milliseconds(2000), std::chrono::seconds(45),
                          [](std::size_t, std::size_t) { return std::string("x"); });
        const double waited = timeARealRequest();
        // Unbounded in number, they hold every thread until their deadline (the 10 s grace, with one by
        // the announced size: 10 s more for 100 kB, 17 minutes for 64 MiB, more than two hours for a
        // chunked body).
        EXPECT_LT(waited, 9.0);
        // Every slow body has been cut by now, well before its 45 s of trickling.
        while (trickler.closed() < slow.size() && secondsSince(start) < 25)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(trickler.closed(), slow.size()) << "after " << secondsSince(start) << " s";
        std::printf("[ measured ] %d trickling bodies (%s): a real request %.3f s, %zu cut after %.1f s\n",
                    kServerThreads, c.name, waited, trickler.closed(), secondsSince(start));
    }
}

// A request whose head is in has left its head phase: a flood of slow handshakes from the same address
// ends its own oldest connections, not a legitimate body still arriving.
TEST_F(StandinConnectionTest, ASlowLegitimateBodyIsAnsweredDuringAFloodOfSlowHandshakes)
{
    const std::string body = "grant_type=refresh_token&client_id=lumenframe-mac&refresh_token=not-a-real-one";
    SlowConnection legitimate(endpoint.port, {}, 20000);
    ASSERT_TRUE(legitimate.handshake());
    ASSERT_TRUE(legitimate.sendEncrypted("POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                                         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n"));
    // Its head is in before the flood starts: the server has asked for the body.
    ASSERT_EQ(legitimate.readAnswerHead().substr(0, 12), "HTTP/1.1 100");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    constexpr std::size_t kFlood = 150; // well past the bound of one address
    std::vector<std::unique_ptr<SlowConnection>> flood;
    for (std::size_t i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<SlowConnection>(endpoint.port));
        ASSERT_TRUE(flood.back()->connected()) << i;
        flood.back()->send(kHandshakeStart);
    }
    for (std::size_t i = 0; i < body.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 / body.size()));
        ASSERT_TRUE(legitimate.sendEncrypted(body.substr(i, 1))) << "cut at byte " << i;
    }
    // The refresh token is unknown: the token endpoint's own answer, not a cut connection.
    EXPECT_EQ(legitimate.readAnswerHead().substr(0, 12), "HTTP/1.1 400");
    std::size_t ended = 0;
    for (const auto &connection : flood)
        ended += connection->closedByServer() ? 1 : 0;
    std::printf("[ measured ] a slow body answered while %zu of %zu slow handshakes from its address were ended\n",
                ended, kFlood);
}

// Slow handshakes from many addresses, each address within its own bound, are bounded together too.
TEST_F(StandinConnectionTest, SlowHandshakesFromManyAddressesDoNotStarveARealRequest)
{
    std::vector<std::unique_ptr<SlowConnection>> slow;
    for (int address = 1; address <= 16; ++address)
        for (int i = 0; i < 64; ++i) {
            slow.push_back(std::make_unique<SlowConnection>(endpoint.port, "127.0.1." + std::to_string(address)));
            ASSERT_TRUE(slow.back()->connected()) << address << " " << i;
            slow.back()->send(kHandshakeStart);
        }
    // Every one of them has reached the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double waited = timeARealRequest();
    // Bounded per address only, they hold every thread until their 5 s head deadline, four times over.
    EXPECT_LT(waited, 15.0);
    std::printf("[ measured ] a real request beside 16 x 64 stalled handshakes: %.3f s\n", waited);
}

// A kept-alive connection is in its head phase again while it waits for, or trickles, its next
// request: one address's kept-alive connections are bounded as its new ones are.
TEST_F(StandinConnectionTest, KeptAliveConnectionsTricklingTheirNextRequestDoNotStarveARealRequest)
{
    const std::string request = "GET /.well-known/oauth-authorization-server HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<std::unique_ptr<SlowConnection>> slow;
    int answered = 0;
    for (int i = 0; i < kServerThreads; ++i) {
        slow.push_back(std::make_unique<SlowConnection>(endpoint.port, std::string(), 30000));
        if (slow.back()->handshake() && slow.back()->sendEncrypted(request) &&
            slow.back()->readAnswerHead().substr(0, 12) == "HTTP/1.1 200")
            ++answered;
    }
    ASSERT_EQ(answered, kServerThreads);
    Trickler trickler(slow, std::chrono::milliseconds(1000), std::chrono::seconds(45),
                      [&](std::size_t, std::size_t i) { return std::string(1, request[i % 16]); });
    const double waited = timeARealRequest();
    // Counted only on their first request, they hold every thread until the keep-alive and head
    // deadlines have passed (35 s after their answers).
    EXPECT_LT(waited, 25.0);
    std::printf("[ measured ] a real request beside %d kept-alive connections trickling: %.3f s\n", kServerThreads,
                waited);
}

// The overall bound ends a connection of the address that holds the most, not the oldest overall: a
// flood from many addresses that reconnects as fast as it is ended makes a real request the oldest
// within milliseconds, yet it is answered, also when it takes a second to send its head.
TEST_F(StandinConnectionTest, RealRequestsAreAnsweredBesideReconnectingSlowHandshakesFromManyAddresses)
{
    std::vector<std::string> addresses;
    for (int address = 1; address <= 8; ++address)
        addresses.push_back("127.0.2." + std::to_string(address));
    ReconnectingFlood flood(endpoint.port, addresses, 64, std::chrono::seconds(120));
    const auto start = Clock::now();
    // 8 x 64 is twice the overall bound: the flood is being ended and comes back.
    while (flood.ended() < 256 && secondsSince(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(flood.ended(), 256u);

    constexpr int kRequests = 4;
    int answered = 0;
    double longest = 0;
    for (int i = 0; i < kRequests; ++i) {
        std::string failure;
        if (const auto waited = tryARealRequest(&failure)) {
            ++answered;
            longest = std::max(longest, *waited);
        } else {
            ADD_FAILURE() << "request " << i << ": " << failure;
        }
    }
    // A head sent in pieces over a second, well within the head's deadline: the flood ends thousands
    // of connections meanwhile.
    const std::string head = "GET /.well-known/oauth-authorization-server HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    int answeredSlowly = 0;
    for (int i = 0; i < kRequests; ++i) {
        SlowConnection real(endpoint.port, {}, 20000);
        bool sent = real.handshake();
        for (std::size_t at = 0; sent && at < head.size(); at += head.size() / 4 + 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            sent = real.sendEncrypted(head.substr(at, head.size() / 4 + 1));
        }
        const std::string answer = sent ? real.readAnswerHead().substr(0, 12) : std::string();
        if (answer == "HTTP/1.1 200")
            ++answeredSlowly;
        else
            ADD_FAILURE() << "slow request " << i << ": " << (sent ? "answer \"" + answer + "\"" : "cut while sending");
    }
    const std::size_t ended = flood.ended();
    flood.stop();
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(answeredSlowly, kRequests);
    std::printf("[ measured ] beside 8 x 64 reconnecting slow handshakes (%zu ended): %d of %d real requests "
                "answered (the slowest in %.3f s), %d of %d sent over a second\n",
                ended, answered, kRequests, longest, answeredSlowly, kRequests);
}

// Readers of a large image that take 8 KiB of it every 5 s, 300 of them from the client's own address:
// answers are counted and bounded as requests are, and sent from the file as they are taken. A real
// request is answered beside them, and the server holds no copy of the image per reader.
TEST_F(StandinConnectionTest, SlowReadersOfALargeImageDoNotStarveARealRequestNorFillMemory)
{
    const Upload upload = uploadImage(*client, pngBytes(6'000'000, 'i'));
    ASSERT_EQ(upload.uploadStatus, 200);
    const std::string request =
        "GET " + pathOf(upload.uploadBody["image"], endpoint.origin) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const long long idle = residentMemoryOf(instance.pid());

    constexpr int kReaders = 300;
    std::vector<std::unique_ptr<SlowConnection>> readers;
    const auto start = Clock::now();
    // A server whose threads are all taken fails the rest of the handshakes after their timeout: the
    // limit bounds how long that may go on.
    for (int i = 0; i < kReaders && secondsSince(start) < 60; ++i) {
        readers.push_back(std::make_unique<SlowConnection>(endpoint.port, std::string(), 5000, 16 * 1024));
        if (readers.back()->handshake()) readers.back()->sendEncrypted(request);
    }
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> ended = 0;
    std::thread reading([&] {
        std::vector<bool> gone(readers.size());
        for (const auto began = Clock::now(); !stop && secondsSince(began) < 60;) {
            for (std::size_t r = 0; r < readers.size() && !stop; ++r)
                if (!gone[r] && readers[r]->answerWaiting(0) && readers[r]->readSome(8192) == 0) {
                    gone[r] = true;
                    ++ended;
                }
            for (int i = 0; i < 50 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    struct Stopper {
        std::atomic<bool> &stop;
        std::thread &thread;
        ~Stopper()
        {
            stop = true;
            thread.join();
        }
    } stopper{stop, reading};

    // Twice, some seconds apart: held answers do not free their threads as time goes on.
    double longest = 0;
    long long resident = 0;
    for (int seconds : {5, 15}) {
        while (secondsSince(start) < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string failure;
        const auto waited = tryARealRequest(&failure, 40);
        ASSERT_TRUE(waited) << "at +" << seconds << " s: " << failure;
        // Without the bounds every thread is held by a reader; the request waits until one is cut.
        EXPECT_LT(*waited, 10.0) << "at +" << seconds << " s";
        longest = std::max(longest, *waited);
        resident = std::max(resident, residentMemoryOf(instance.pid()));
    }
    const long long grown = resident - idle;
    // A copy of the 6 MB image for each reader with a thread is 1.5 GB.
    EXPECT_LT(grown, 512ll << 20);
    std::printf("[ measured ] %zu slow readers of a 6 MB image (%zu ended by the server): a real request %.3f s at "
                "most, the server's memory grew by %.1f MiB\n",
                readers.size(), ended.load(), longest, mebibytes(grown));
}

// Every local client shares one address: bodies trickled from it without credentials, 64 at once and
// back as fast as they are cut, never end a signed-in upload arriving beside them.
TEST_F(StandinConnectionTest, TrickledBodiesWithoutCredentialsDoNotCutASignedInUpload)
{
    std::atomic<std::int64_t> sent = 0;
    std::atomic<bool> done = false;
    SteadyUpload upload;
    std::thread uploading([&] {
        // 48 MiB at 4 MiB/s: twelve seconds, past the bodies' grace.
        upload = uploadSteadily(48 << 20, 1 << 20, std::chrono::milliseconds(250), sent);
        done = true;
    });
    const auto start = Clock::now();
    while (sent < (2 << 20) && !done && secondsSince(start) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const std::string head = "POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10000\r\n\r\ng";
    std::vector<std::unique_ptr<SlowConnection>> trickled(kWaitingPerAddress);
    std::size_t opened = 0;
    while (!done && secondsSince(start) < 60) {
        for (auto &connection : trickled)
            if (!connection || connection->closedByServer() || !connection->sendEncrypted("x")) {
                connection = std::make_unique<SlowConnection>(endpoint.port, std::string(), 5000);
                if (connection->handshake()) connection->sendEncrypted(head);
                ++opened;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    uploading.join();
    EXPECT_EQ(upload.status, 200) << upload.failure << " after " << upload.seconds << " s";
    EXPECT_EQ(sent, 48 << 20);
    std::printf("[ measured ] a signed-in 48 MiB upload beside 64 trickled bodies (%zu opened): status %d after "
                "%.1f s\n",
                opened, upload.status, upload.seconds);
}

// A body's deadline moves on with what it has sent: one arriving steadily at 100 KiB/s for 15 s,
// beyond the 10 s grace, is taken whole.
TEST_F(StandinConnectionTest, ABodyArrivingSteadilyOutlastsTheGrace)
{
    std::atomic<std::int64_t> sent = 0;
    const SteadyUpload upload = uploadSteadily(1500 * 1024, 10 * 1024, std::chrono::milliseconds(100), sent);
    EXPECT_EQ(upload.status, 200) << upload.failure << " after " << upload.seconds << " s";
    EXPECT_EQ(sent, 1500 * 1024);
    EXPECT_GE(upload.seconds, 14.0);
}

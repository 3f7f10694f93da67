// The stand-in under abuse: replayed refresh tokens, floods of sign-in pages, password guessing across
// pages, connections that never speak, and the permissions of what it writes.
#include "StandinClient.h"
#include "StandinInstance.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

using namespace lumenframe::test;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string requestIdOf(const std::string &page)
{
    std::smatch match;
    if (!std::regex_search(page, match, std::regex(R"(name="request_id" value="([^"]+)\")"))) return {};
    return match[1];
}

class StandinAbuseTest : public ::testing::Test {
protected:
    StandinInstance instance;
    const StandinEndpoint &endpoint = instance.endpoint();
    std::unique_ptr<httplib::SSLClient> client = endpoint.client();

    // Opens a fresh sign-in page; its request id.
    std::string openPage()
    {
        auto page = client->Get(authorizePath(makePkce(), "s"));
        EXPECT_TRUE(page && page->status == 200);
        return page ? requestIdOf(page->body) : std::string();
    }

    httplib::Result submit(const std::string &requestId, const std::string &email, const std::string &password)
    {
        return client->Post(
            "/oauth/authorize",
            formBody({{"request_id", requestId}, {"email", email}, {"password", password}, {"action", "approve"}}),
            "application/x-www-form-urlencoded");
    }
};

} // namespace

TEST_F(StandinAbuseTest, ReplayedRefreshTokenEndsItsSignIn)
{
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    const Tokens renewed = refresh(*client, tokens["refresh_token"]);
    ASSERT_EQ(renewed.status, 200);
    const std::string access = renewed.body["access_token"];
    ASSERT_EQ(client->Get("/api/oauth/userinfo", bearer(access))->status, 200);

    const Tokens replay = refresh(*client, tokens["refresh_token"]);
    EXPECT_EQ(replay.status, 400);
    EXPECT_EQ(replay.body["error"], "invalid_grant");

    // Everything issued from that sign-in ends; another sign-in is untouched.
    EXPECT_EQ(client->Get("/api/oauth/userinfo", bearer(access))->status, 401);
    EXPECT_EQ(refresh(*client, renewed.body["refresh_token"]).body["error"], "invalid_grant");
    const json other = signIn(*client, kPro, StandinInstance::kPassword);
    EXPECT_EQ(client->Get("/api/oauth/userinfo", bearer(other["access_token"]))->status, 200);
}

TEST_F(StandinAbuseTest, FloodOfSignInPagesLeavesStateSmallAndTheNextRequestFast)
{
    client->set_keep_alive(true);
    const std::string first = openPage();
    for (int i = 0; i < 5000; ++i) {
        auto page = client->Get(authorizePath(makePkce(), "flood"));
        ASSERT_TRUE(page && page->status == 200) << i;
    }
    std::error_code ignored;
    const auto stateSize = std::filesystem::file_size(instance.dataDir() / "state.json", ignored);
    EXPECT_LT(ignored ? 0 : stateSize, 64u * 1024);

    const auto start = Clock::now();
    auto next = client->Get(authorizePath(makePkce(), "after"));
    EXPECT_LT(secondsSince(start), 1.0);
    ASSERT_TRUE(next && next->status == 200);
    auto signedIn = submit(requestIdOf(next->body), kPro, StandinInstance::kPassword);
    ASSERT_TRUE(signedIn);
    EXPECT_TRUE(queryValue(signedIn->get_header_value("Location"), "code"));

    // The flood displaced its own newest pages: the page opened before it still signs in.
    auto kept = submit(first, kPro, StandinInstance::kPassword);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 302) << kept->body;
    EXPECT_TRUE(queryValue(kept->get_header_value("Location"), "code"));
}

TEST_F(StandinAbuseTest, WrongPasswordsAreCountedPerAccountAcrossPages)
{
    // Forms for pages that do not exist are refused before any password is looked at, and use no try.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(submit("made-up-" + std::to_string(i), kPro, "guess")->status, 400);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(submit(openPage(), kPro, "guess " + std::to_string(i))->status, 401) << i;
    // The sixth try on a fresh page is refused, even with the right password.
    auto refused = submit(openPage(), kPro, StandinInstance::kPassword);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_TRUE(refused->get_header_value("Location").empty());
    EXPECT_GE(std::stoi(refused->get_header_value("Retry-After", 0)), 1);
    EXPECT_NE(refused->body.find("Too many wrong passwords"), std::string::npos);
    // E-mail addresses differ only in case: still the same account.
    EXPECT_EQ(submit(openPage(), "PRO@test.invalid", StandinInstance::kPassword)->status, 429);

    // Another account from the same address still signs in.
    EXPECT_NO_THROW(signIn(*client, kFree, StandinInstance::kPassword));
}

TEST_F(StandinAbuseTest, WrongPasswordsAreCountedPerAddressAcrossAccounts)
{
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(submit(openPage(), "nobody" + std::to_string(i) + "@test.invalid", "guess")->status, 401) << i;
    EXPECT_EQ(submit(openPage(), kFree, StandinInstance::kPassword)->status, 429);

    // A reset forgets what was counted.
    endpoint.control("POST", "/_control/reset");
    EXPECT_NO_THROW(signIn(*client, kFree, StandinInstance::kPassword));
}

TEST_F(StandinAbuseTest, IdleConnectionsDoNotStarveTheServer)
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
    EXPECT_LT(secondsSince(start), 1.0);

    // Connections that stay silent are closed after a short wait, long before the read timeout.
    for (int fd : idle) {
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 10000), 1);
        char byte = 0;
        EXPECT_LE(::read(fd, &byte, 1), 0);
    }
    EXPECT_LT(secondsSince(start), 10.0);
}

namespace {

// A connection to the instance that has not finished its TLS handshake, or has and sends its request
// slowly; closed with the object.
class SlowConnection {
public:
    explicit SlowConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SlowConnection()
    {
        if (m_ssl) SSL_free(m_ssl);
        if (m_context) SSL_CTX_free(m_context);
        if (m_fd >= 0) ::close(m_fd);
    }
    SlowConnection(const SlowConnection &) = delete;
    SlowConnection &operator=(const SlowConnection &) = delete;

    bool connected() const { return m_fd >= 0; }
    // Plain bytes, as the start of a handshake.
    bool send(const std::string &bytes)
    {
        return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The whole handshake at once (the server's certificate is not checked: only the timing matters).
    bool handshake()
    {
        m_context = SSL_CTX_new(TLS_client_method());
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_fd);
        return SSL_connect(m_ssl) == 1;
    }
    bool sendEncrypted(const std::string &bytes) { return m_ssl && SSL_write(m_ssl, bytes.data(), int(bytes.size())) > 0; }
    // Whether the server has closed it (or reset it) by now.
    bool closedByServer()
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1) return false;
        char byte = 0;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

private:
    int m_fd = -1;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
};

// The start of a TLS record that announces a 512-byte handshake message: the server waits for the
// rest.
const std::string kHandshakeStart("\x16\x03\x01\x02\x00", 5);

} // namespace

// A handshake or a request head that trickles a byte every half second never lets a read time out;
// the server still cuts it off once it has taken its time.
TEST_F(StandinAbuseTest, TricklingHandshakesAndRequestHeadsAreCutOff)
{
    // A write to a connection the server has closed must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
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
        const std::string head = "GET /.well-known/oauth-authorization-server HTTP/1.1\r\nX-Slow: " + std::string(200, 'x');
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
TEST_F(StandinAbuseTest, SlowConnectionsDoNotStarveARealRequest)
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
        // Every one of them has reached the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = Clock::now();
        auto real = endpoint.client();
        real->set_connection_timeout(60);
        real->set_read_timeout(60);
        auto discovery = real->Get("/.well-known/oauth-authorization-server");
        const double waited = secondsSince(start);
        ASSERT_TRUE(discovery) << httplib::to_string(discovery.error()) << " after " << waited << " s";
        EXPECT_EQ(discovery->status, 200);
        // Without the bounds, the request waits until the read timeout frees a thread (30 s or more).
        EXPECT_LT(waited, 10.0);
        std::printf("[ measured ] a real request beside 300 connections with %s: %.3f s\n", c.name, waited);
    }
}

// Files 0600 and folders 0700 below the data folder, also when the server starts under umask 022.
TEST(StandinPermissions, CreatedFilesAndFoldersAreTheOwnersAlone)
{
    const mode_t saved = ::umask(022);
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restore{saved};

    StandinInstance instance;
    const StandinEndpoint &endpoint = instance.endpoint();
    auto client = endpoint.client();
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    ASSERT_EQ(uploadImage(*client, pngBytes(512), tokens["access_token"]).uploadStatus, 200);
    ASSERT_EQ(uploadRecording(*client, endpoint.origin, tokens["access_token"], std::string(4096, 'v')).finishStatus,
              200);
    endpoint.control("PUT", "/_control/release", {{"version", "9.9.9"}});

    int files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(instance.dataDir())) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 0777, 0700u) << entry.path();
        } else {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
            ++files;
        }
    }
    // accounts, state, admin secret, release, one image, one recording
    EXPECT_GE(files, 6);
}

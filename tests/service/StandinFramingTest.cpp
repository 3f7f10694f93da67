// Request heads that a strict reader of HTTP/1.1 refuses: each is answered 400 and its connection
// closed, so what follows it on the connection (here a second request) is never read as a request of
// the server's own.
#include "SlowConnection.h"
#include "StandinServerTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace lumenframe::test;
using nlohmann::json;

namespace {

class StandinFramingTest : public StandinServerTest {};

// How many requests for `path` the server has answered, by its request record.
int answeredFor(const StandinEndpoint &endpoint, const std::string &path)
{
    int count = 0;
    for (const json &record : endpoint.control("GET", "/_control/requests"))
        count += record["path"] == path;
    return count;
}

int countOf(const std::string &text, const std::string &part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_F(StandinFramingTest, MisframedHeadsAreRefusedAndWhatFollowsThemIsNeverRun)
{
    struct Case {
        const char *name;
        // The head, given the length of what follows it (which its sender means as its body).
        std::string (*head)(const std::string &length);
        const char *status;
        bool followingRuns;
    };
    static const std::string token = "POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Content-Type: application/x-www-form-urlencoded\r\n";
    static const std::string discovery = "GET /.well-known/oauth-authorization-server HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const Case cases[] = {
        // For comparison: a well framed request leaves the connection to the next one.
        {"a well framed request", [](const std::string &) { return discovery + "\r\n"; }, "200", true},
        {"a folded header line", [](const std::string &n) { return token + "Content-Length: 0\r\n " + n + "\r\n\r\n"; },
         "400", false},
        {"a list of lengths", [](const std::string &n) { return token + "Content-Length: 0, " + n + "\r\n\r\n"; },
         "400", false},
        {"a NUL after the length's digits",
         [](const std::string &n) { return token + "Content-Length: 0" + std::string(1, '\0') + n + "\r\n\r\n"; },
         "400", false},
        {"a letter after the length's digits",
         [](const std::string &n) { return token + "Content-Length: 0x" + n + "\r\n\r\n"; }, "400", false},
        {"a GET with a body", [](const std::string &n) { return discovery + "Content-Length: " + n + "\r\n\r\n"; },
         "400", false},
        {"a GET with a length too large to count",
         [](const std::string &) { return discovery + "Content-Length: 99999999999999999999\r\n\r\n"; }, "400", false},
        {"a header line ended by a bare line feed",
         [](const std::string &n) { return discovery + "Content-Length: " + n + "\n\r\n"; }, "400", false},
        {"no Host", [](const std::string &) { return std::string("GET /.well-known/oauth-authorization-server HTTP/1.1\r\n\r\n"); },
         "400", false},
        {"two Hosts", [](const std::string &) { return discovery + "Host: elsewhere.invalid\r\n\r\n"; }, "400", false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hiddenPath = "/hidden-request-" + std::to_string(++index);
        // It asks for the connection to end after it, so a server that answers it need not be waited for.
        const std::string hidden = "GET " + hiddenPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        SlowConnection connection(endpoint.port, {}, 10000);
        ASSERT_TRUE(connection.handshake());
        ASSERT_TRUE(connection.sendEncrypted(c.head(std::to_string(hidden.size()))));
        // Once refused, the connection may be gone before this is sent.
        connection.sendEncrypted(hidden);

        bool closed = false;
        const std::string answers = connection.readUntilClosed(closed);
        EXPECT_EQ(answers.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answers;
        // A refusal says once that it ends the connection.
        if (!c.followingRuns) EXPECT_EQ(countOf(answers, "\r\nConnection: "), 1) << answers;
        const bool secondAnswer = answers.find("HTTP/1.1 ", 1) != std::string::npos;
        EXPECT_EQ(secondAnswer, c.followingRuns) << answers;
        EXPECT_EQ(answeredFor(endpoint, hiddenPath), c.followingRuns ? 1 : 0);
        EXPECT_TRUE(closed) << "the connection stayed open";
    }
}

// A client that asks for the connection to end after a request, alone or among other options, gets
// its answer (a refusal too) with one "Connection: close" and then the end of the connection: a
// request that followed on it is never run.
TEST_F(StandinFramingTest, ARequestThatAsksToCloseEndsItsConnection)
{
    struct Case {
        const char *name;
        std::string head;
        const char *status;
    };
    const std::string discovery = "GET /.well-known/oauth-authorization-server HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const Case cases[] = {
        {"close", discovery + "Connection: close\r\n\r\n", "200"},
        {"keep-alive, close", discovery + "Connection: keep-alive, close\r\n\r\n", "200"},
        {"Close", discovery + "Connection: Close\r\n\r\n", "200"},
        {"close on a refused request", "POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         "411"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hiddenPath = "/after-close-" + std::to_string(++index);
        SlowConnection connection(endpoint.port, {}, 10000);
        ASSERT_TRUE(connection.handshake());
        ASSERT_TRUE(connection.sendEncrypted(c.head + "GET " + hiddenPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        bool closed = false;
        const std::string answers = connection.readUntilClosed(closed);
        EXPECT_EQ(answers.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answers;
        EXPECT_EQ(countOf(answers, "\r\nConnection: "), 1) << answers;
        EXPECT_NE(answers.find("\r\nConnection: close\r\n"), std::string::npos) << answers;
        EXPECT_EQ(answers.find("HTTP/1.1 ", 1), std::string::npos) << answers;
        EXPECT_TRUE(closed) << "the connection stayed open";
        EXPECT_EQ(answeredFor(endpoint, hiddenPath), 0);
    }
}

// A scripted failure that drips its body drips the body it was given, error status or not, under one
// Content-Type.
TEST_F(StandinFramingTest, AScriptedErrorDripsItsOwnBody)
{
    const json body = {{"error", "scripted"}};
    constexpr int kTrickleMs = 40;
    endpoint.control("POST", "/_control/faults",
                     {{"path", "/.well-known/oauth-authorization-server"}, {"status", 503}, {"body", body},
                      {"trickleMs", kTrickleMs}, {"count", 1}});
    const auto start = Clock::now();
    auto answer = client->Get("/.well-known/oauth-authorization-server");
    const double took = secondsSince(start);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body, body.dump());
    EXPECT_EQ(answer->get_header_value_count("Content-Type"), 1u);
    // One byte at a time, not at once.
    EXPECT_GE(took, 0.8 * kTrickleMs * static_cast<double>(body.dump().size()) / 1000);
}

// Request heads that a strict reader of HTTP/1.1 refuses: each is answered 400 and its connection
// closed, so what follows it on the connection (here a second request) is never read as a request of
// the server's own.
#include "SlowConnection.h"
#include "StandinInstance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace lumenframe::test;
using nlohmann::json;

namespace {

class StandinFramingTest : public ::testing::Test {
protected:
    StandinFramingTest()
    {
        // A write to a connection the server has closed must fail, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
    }

    StandinInstance instance;
    const StandinEndpoint &endpoint = instance.endpoint();
};

// How many requests for `path` the server has answered, by its request record.
int answeredFor(const StandinEndpoint &endpoint, const std::string &path)
{
    int count = 0;
    for (const json &record : endpoint.control("GET", "/_control/requests"))
        count += record["path"] == path;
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
        const bool secondAnswer = answers.find("HTTP/1.1 ", 1) != std::string::npos;
        EXPECT_EQ(secondAnswer, c.followingRuns) << answers;
        EXPECT_EQ(answeredFor(endpoint, hiddenPath), c.followingRuns ? 1 : 0);
        EXPECT_TRUE(closed) << "the connection stayed open";
    }
}

// The stand-in under abuse: replayed refresh tokens, floods of sign-in pages, password guessing across
// pages, and the permissions of what it writes. Slow and silent connections: StandinConnectionTest.
#include "StandinClient.h"
#include "StandinServerTest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace lumenframe::test;
using nlohmann::json;

namespace {

std::string requestIdOf(const std::string &page)
{
    std::smatch match;
    if (!std::regex_search(page, match, std::regex(R"(name="request_id" value="([^"]+)\")"))) return {};
    return match[1];
}

class StandinAbuseTest : public StandinServerTest {
protected:
    // The table of sign-in pages (1000 by default) made small, so a flood fills it with a few dozen
    // requests: the server treats a full table the same at any size.
    static constexpr int kPageTable = 40;
    StandinAbuseTest() : StandinServerTest({"--max-pending-sign-ins", std::to_string(kPageTable)}) {}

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

TEST_F(StandinAbuseTest, FloodOfSignInPagesLeavesStateSmallAndTheTableBounded)
{
    client->set_keep_alive(true);
    auto stateSize = [&] {
        std::error_code missing;
        const auto size = std::filesystem::file_size(instance.dataDir() / "state.json", missing);
        return missing ? std::uintmax_t{0} : size;
    };
    const std::uintmax_t stateBefore = stateSize();
    const std::string first = openPage();
    // Five tables' worth: the flood's first pages and its last are kept, the rest displaced.
    constexpr int kFlood = 5 * kPageTable;
    std::vector<std::string> flood;
    for (int i = 0; i < kFlood; ++i) {
        auto page = client->Get(authorizePath(makePkce(), "flood"));
        ASSERT_TRUE(page && page->status == 200) << i;
        flood.push_back(requestIdOf(page->body));
    }
    // No page is written to the state file (each would take a few hundred bytes).
    EXPECT_LT(stateSize() - stateBefore, std::uintmax_t{kFlood} * 16);

    // The table stays at its size: the flood's own pages made room for its next ones.
    auto gone = submit(flood[kFlood - 2], kPro, StandinInstance::kPassword);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 400) << gone->body;
    auto kept = submit(flood.front(), kPro, StandinInstance::kPassword);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 302) << kept->body;

    auto next = client->Get(authorizePath(makePkce(), "after"));
    ASSERT_TRUE(next && next->status == 200);
    auto signedIn = submit(requestIdOf(next->body), kPro, StandinInstance::kPassword);
    ASSERT_TRUE(signedIn);
    EXPECT_TRUE(queryValue(signedIn->get_header_value("Location"), "code"));

    // The flood displaced its own newest pages: the page opened before it still signs in.
    auto before = submit(first, kPro, StandinInstance::kPassword);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, 302) << before->body;
    EXPECT_TRUE(queryValue(before->get_header_value("Location"), "code"));
}

// A page a person has in front of them outlives pages that nobody looked at from the same address, and
// a page from an address with few pages outlives another address's flood, shown or not, also when the
// flood shows its own pages.
TEST_F(StandinAbuseTest, APageInUseOutlivesAFloodOfPages)
{
    struct Case {
        const char *name;
        std::string address;
        bool shown;
        bool floodShown;
    };
    for (const Case &c : {Case{"shown by a browser on the flood's address", "127.0.0.1", true, false},
                          Case{"asked for from another address", "127.0.0.2", false, false},
                          Case{"asked for from another address, the flood shown", "127.0.0.2", false, true},
                          Case{"shown from another address, the flood shown", "127.0.0.2", true, true}}) {
        SCOPED_TRACE(c.name);
        auto from = [&](const std::string &address) {
            auto http = endpoint.client();
            http->set_keep_alive(true);
            http->set_socket_options([address](socket_t sock) {
                sockaddr_in local{};
                local.sin_family = AF_INET;
                ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
                ::bind(sock, reinterpret_cast<sockaddr *>(&local), sizeof local);
            });
            return http;
        };
        auto flooder = from("127.0.0.1");
        auto flood = [&](int pages) {
            for (int i = 0; i < pages; ++i) {
                auto page = flooder->Get(authorizePath(makePkce(), "flood"));
                ASSERT_TRUE(page && page->status == 200) << i;
                if (c.floodShown) ASSERT_TRUE(showPage(*flooder, *page)) << i;
            }
        };
        // The table of pages is full of the flood's when the person opens theirs.
        flood(kPageTable + 10);
        auto browser = from(c.address);
        auto page = browser->Get(authorizePath(makePkce(), "mine"));
        ASSERT_TRUE(page && page->status == 200);
        if (c.shown) ASSERT_TRUE(showPage(*browser, *page));
        flood(kPageTable / 2);

        auto signedIn = browser->Post("/oauth/authorize",
                                      formBody({{"request_id", requestIdOf(page->body)},
                                                {"email", kPro},
                                                {"password", StandinInstance::kPassword},
                                                {"action", "approve"}}),
                                      "application/x-www-form-urlencoded");
        ASSERT_TRUE(signedIn);
        EXPECT_EQ(signedIn->status, 302) << signedIn->body;
        EXPECT_TRUE(queryValue(signedIn->get_header_value("Location"), "code"));
    }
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

// A flood of upload tokens asked for without a sign-in costs what each token costs: the state file
// does not grow with it, a refresh beside it is not held up by its writes, and beyond their bound
// the flood's oldest tokens give way while the newest still work.
TEST_F(StandinAbuseTest, AFloodOfAnonymousUploadTokensLeavesStateAlone)
{
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    const auto stateFile = instance.dataDir() / "state.json";
    const auto stateBefore = std::filesystem::file_size(stateFile);
    // Beyond the bound of 1000 anonymous tokens kept.
    constexpr int kTokens = 1200;
    const httplib::MultipartFormDataItems form = {{"md5", std::string(32, 'a'), "", ""}};
    std::vector<std::string> handedOut;
    std::vector<double> rates;
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        auto flooder = endpoint.client();
        flooder->set_keep_alive(true);
        // Its head and body go out at once, not a delayed acknowledgement apart.
        flooder->set_tcp_nodelay(true);
        const auto start = Clock::now();
        auto batchStart = start;
        for (int i = 0; i < kTokens && secondsSince(start) < 240; ++i) {
            auto answer = flooder->Post("/api/v2/get-token/", form);
            if (!answer || answer->status != 200) break;
            handedOut.push_back(json::parse(answer->body)["token"]);
            if ((i + 1) % 300 == 0) {
                rates.push_back(300 / secondsSince(batchStart));
                batchStart = Clock::now();
            }
        }
        flooding = false;
    });
    // Real refreshes meanwhile, each waiting behind whatever the flood holds.
    double slowestRefresh = 0;
    int refreshes = 0;
    std::string refreshToken = tokens["refresh_token"];
    while (flooding) {
        const auto refreshStart = Clock::now();
        const Tokens renewed = refresh(*client, refreshToken);
        slowestRefresh = std::max(slowestRefresh, secondsSince(refreshStart));
        ++refreshes;
        if (renewed.status != 200) break;
        refreshToken = renewed.body["refresh_token"];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    flood.join();
    ASSERT_EQ(handedOut.size(), static_cast<std::size_t>(kTokens));
    const auto stateAfter = std::filesystem::file_size(stateFile);
    // Each refresh adds a few hundred bytes; a record per token would add some 230 kB.
    EXPECT_LT(stateAfter, stateBefore + 512 * (refreshes + 1)) << "from " << stateBefore << ", " << refreshes << " refreshes";

    auto uploadWith = [&](const std::string &token) {
        const std::string bytes = pngBytes(64);
        return client->Post("/api/v2/upload/",
                            httplib::MultipartFormDataItems{{"token", token, "", ""},
                                                            {"image", bytes, "image.png", "image/png"}});
    };
    auto oldest = uploadWith(handedOut.front());
    ASSERT_TRUE(oldest);
    EXPECT_EQ(json::parse(oldest->body)["error"], "Invalid Token");
    // Its MD5 is not the file's: refused for that, which shows the token itself was good.
    auto newest = uploadWith(handedOut.back());
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->status, 400) << newest->body;

    std::string rateText;
    for (double rate : rates)
        rateText += " " + std::to_string(static_cast<int>(rate));
    std::printf("[ measured ] %d anonymous upload tokens: per second by batch of 300:%s; state.json %ju -> %ju "
                "bytes; slowest of %d refreshes %.3f s\n",
                kTokens, rateText.c_str(), static_cast<std::uintmax_t>(stateBefore),
                static_cast<std::uintmax_t>(stateAfter), refreshes, slowestRefresh);
}

// Images uploaded without a sign-in are bounded in number: the oldest goes, record and file, while an
// account's images stay.
TEST(StandinAnonymousImages, TheOldestAnonymousImageGivesWay)
{
    StandinInstance instance({}, {"--max-anonymous-images", "2"});
    auto client = instance.endpoint().client();
    const json tokens = signIn(*client, kFree, StandinInstance::kPassword);
    std::vector<std::string> anonymous;
    const Upload owned = uploadImage(*client, pngBytes(100, 'o'), tokens["access_token"]);
    ASSERT_EQ(owned.uploadStatus, 200);
    for (char fill : {'a', 'b', 'c'}) {
        const Upload upload = uploadImage(*client, pngBytes(100, fill));
        ASSERT_EQ(upload.uploadStatus, 200);
        anonymous.push_back(pathOf(upload.uploadBody["image"], instance.endpoint().origin));
    }
    EXPECT_EQ(client->Get(anonymous[0])->status, 404);
    EXPECT_FALSE(std::filesystem::exists(instance.dataDir() / "uploads" / "images" /
                                         std::filesystem::path(anonymous[0]).filename()));
    EXPECT_EQ(client->Get(anonymous[1])->status, 200);
    EXPECT_EQ(client->Get(anonymous[2])->status, 200);
    EXPECT_EQ(client->Get(pathOf(owned.uploadBody["image"], instance.endpoint().origin))->status, 200);
}

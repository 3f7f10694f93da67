// The Cairnpost stand-in over real HTTPS, checked against the local CA: the sign-in flow and its
// refusals, uploads, the release feed, scripted failures and what survives a restart.
#include "StandinServerTest.h"
#include "StandinClient.h"

#include "Crypto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <fstream>

using namespace lumenframe::test;
namespace crypto = lumenframe::standin::crypto;
using nlohmann::json;

namespace {

class StandinTest : public StandinServerTest {};

} // namespace

TEST(StandinFixture, SeededAccountsSignInWithTheirPlans)
{
    const auto standin = fixtureStandin();
    if (!standin) GTEST_SKIP() << "no service fixture environment";
    auto client = standin->client();
    struct Case {
        const char *emailKey, *passwordKey, *plan;
    };
    for (const Case &c : {Case{"LUMENFRAME_TEST_SERVICE_FREE_EMAIL", "LUMENFRAME_TEST_SERVICE_FREE_PASSWORD", "free"},
                          Case{"LUMENFRAME_TEST_SERVICE_PRO_EMAIL", "LUMENFRAME_TEST_SERVICE_PRO_PASSWORD", "pro"}}) {
        const json tokens = signIn(*client, std::getenv(c.emailKey), std::getenv(c.passwordKey));
        auto info = client->Get("/api/oauth/userinfo", bearer(tokens["access_token"]));
        ASSERT_TRUE(info);
        ASSERT_EQ(info->status, 200);
        EXPECT_EQ(json::parse(info->body)["plan"], c.plan);
    }
}

TEST_F(StandinTest, DiscoveryNamesThisOriginAndS256)
{
    auto answer = client->Get("/.well-known/oauth-authorization-server");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const json doc = json::parse(answer->body);
    EXPECT_EQ(doc["issuer"], endpoint.origin);
    for (const char *key : {"authorization_endpoint", "token_endpoint", "revocation_endpoint", "userinfo_endpoint"})
        EXPECT_EQ(doc[key].get<std::string>().rfind(endpoint.origin + "/", 0), 0u) << key;
    EXPECT_EQ(doc["code_challenge_methods_supported"], json::array({"S256"}));

    endpoint.control("POST", "/_control/settings", {{"advertiseOptionalEndpoints", false}});
    const json bare = json::parse(client->Get("/.well-known/oauth-authorization-server")->body);
    EXPECT_FALSE(bare.contains("revocation_endpoint"));
    EXPECT_FALSE(bare.contains("userinfo_endpoint"));
}

TEST_F(StandinTest, AuthorizationRequestRefusals)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> overrides;
        int status;
        const char *redirectError; // nullptr: no redirect at all
    };
    const std::vector<Case> cases = {
        {"unknown client", {{"client_id", "someone-else"}}, 400, nullptr},
        {"foreign redirect", {{"redirect_uri", "https://evil.invalid/cb"}}, 400, nullptr},
        {"plain method", {{"code_challenge_method", "plain"}}, 302, "invalid_request"},
        {"no challenge", {{"code_challenge", "<drop>"}}, 302, "invalid_request"},
        {"token flow", {{"response_type", "token"}}, 302, "unsupported_response_type"},
        {"unknown scope", {{"scope", "profile admin"}}, 302, "invalid_scope"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = client->Get(authorizePath(makePkce(), "S-1", c.overrides));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        const std::string location = answer->get_header_value("Location");
        if (!c.redirectError) {
            EXPECT_TRUE(location.empty());
        } else {
            EXPECT_EQ(location.rfind("lumenframe://oauth/callback?", 0), 0u) << location;
            EXPECT_EQ(queryValue(location, "error"), c.redirectError);
            EXPECT_EQ(queryValue(location, "state"), "S-1");
            EXPECT_FALSE(queryValue(location, "code"));
        }
    }
}

TEST_F(StandinTest, SignInPageRedirectsWithCodeOrDeclineAndRefusesWrongPasswords)
{
    const Pkce pkce = makePkce();
    const std::string location = signInAsBrowser(*client, authorizePath(pkce, "state/with+odd chars"), kPro,
                                                 StandinInstance::kPassword);
    EXPECT_EQ(location.rfind("lumenframe://oauth/callback?", 0), 0u);
    EXPECT_EQ(queryValue(location, "state"), "state/with+odd chars");
    EXPECT_GE(queryValue(location, "code").value_or("").size(), 32u);

    const std::string declined =
        signInAsBrowser(*client, authorizePath(pkce, "S2"), "", "", "deny");
    EXPECT_EQ(queryValue(declined, "error"), "access_denied");
    EXPECT_EQ(queryValue(declined, "state"), "S2");
    EXPECT_FALSE(queryValue(declined, "code"));

    int status = 0;
    EXPECT_EQ(signInAsBrowser(*client, authorizePath(pkce, "S3"), kPro, "wrong", "approve", &status), "");
    EXPECT_EQ(status, 401);
    EXPECT_EQ(signInAsBrowser(*client, authorizePath(pkce, "S4"), "nobody@test.invalid", StandinInstance::kPassword,
                              "approve", &status),
              "");
    EXPECT_EQ(status, 401);
}

TEST_F(StandinTest, FiveWrongPasswordsEndTheSignInRequest)
{
    const Pkce pkce = makePkce();
    auto page = client->Get(authorizePath(pkce, "s"));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page->body, match, std::regex(R"(name="request_id" value="([^"]+)\")")));
    const std::string requestId = match[1];
    auto attempt = [&](const std::string &password) {
        return client->Post("/oauth/authorize",
                            formBody({{"request_id", requestId}, {"email", kPro}, {"password", password}, {"action", "approve"}}),
                            "application/x-www-form-urlencoded");
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("guess" + std::to_string(i))->status, 401);
    auto late = attempt(StandinInstance::kPassword);
    EXPECT_EQ(late->status, 400);
    EXPECT_TRUE(late->get_header_value("Location").empty());
}

TEST_F(StandinTest, ControlAddsAccountsThatSignIn)
{
    const json created = endpoint.control(
        "POST", "/_control/accounts",
        {{"email", "fresh@test.invalid"}, {"password", "fresh password"}, {"plan", "pro"}, {"lifetime", true}});
    EXPECT_EQ(created["plan"], "pro");
    const json tokens = signIn(*client, "fresh@test.invalid", "fresh password");
    const json info = json::parse(client->Get("/api/oauth/userinfo", bearer(tokens["access_token"]))->body);
    EXPECT_EQ(info["sub"], created["sub"]);
    EXPECT_EQ(info["lifetime"], true);
    EXPECT_THROW(endpoint.control("POST", "/_control/accounts", {{"email", "fresh@test.invalid"}, {"password", "x"}}),
                 std::runtime_error);
}

TEST_F(StandinTest, TokenEndpointRefusesCodesThatDoNotMatch)
{
    struct Case {
        const char *name;
        bool wrongVerifier = false;
        std::string redirectUri = "lumenframe://oauth/callback";
        std::string clientId = "lumenframe-mac";
        int status;
        const char *error;
    };
    const std::vector<Case> cases = {
        {"wrong verifier", true, "lumenframe://oauth/callback", "lumenframe-mac", 400, "invalid_grant"},
        {"other redirect", false, "lumenframe://oauth/other", "lumenframe-mac", 400, "invalid_grant"},
        {"unknown client", false, "lumenframe://oauth/callback", "intruder", 401, "invalid_client"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Pkce pkce = makePkce();
        const auto code = queryValue(signInAsBrowser(*client, authorizePath(pkce, "s"), kPro, StandinInstance::kPassword), "code");
        ASSERT_TRUE(code);
        const Tokens tokens =
            exchangeCode(*client, *code, c.wrongVerifier ? makePkce().verifier : pkce.verifier, c.redirectUri, c.clientId);
        EXPECT_EQ(tokens.status, c.status);
        EXPECT_EQ(tokens.body["error"], c.error);
        EXPECT_FALSE(tokens.body.contains("access_token"));
    }

    endpoint.control("POST", "/_control/settings", {{"codeLifetime", -1}});
    const Pkce pkce = makePkce();
    const auto code = queryValue(signInAsBrowser(*client, authorizePath(pkce, "s"), kPro, StandinInstance::kPassword), "code");
    EXPECT_EQ(exchangeCode(*client, *code, pkce.verifier).body["error"], "invalid_grant");
}

TEST_F(StandinTest, CodeIsSingleUseAndItsReuseWithdrawsTheTokens)
{
    const Pkce pkce = makePkce();
    const auto code = queryValue(signInAsBrowser(*client, authorizePath(pkce, "s"), kPro, StandinInstance::kPassword), "code");
    const Tokens first = exchangeCode(*client, *code, pkce.verifier);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body["token_type"], "Bearer");
    EXPECT_EQ(first.body["expires_in"], 3600);
    EXPECT_EQ(first.body["scope"], "profile uploads");

    const Tokens second = exchangeCode(*client, *code, pkce.verifier);
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(second.body["error"], "invalid_grant");
    EXPECT_EQ(client->Get("/api/oauth/userinfo", bearer(first.body["access_token"]))->status, 401);
    EXPECT_EQ(refresh(*client, first.body["refresh_token"]).body["error"], "invalid_grant");
}

TEST_F(StandinTest, RefreshRotatesAndSpentTokensAreRefused)
{
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    const Tokens renewed = refresh(*client, tokens["refresh_token"]);
    ASSERT_EQ(renewed.status, 200);
    EXPECT_NE(renewed.body["refresh_token"], tokens["refresh_token"]);
    EXPECT_NE(renewed.body["access_token"], tokens["access_token"]);

    const Tokens again = refresh(*client, renewed.body["refresh_token"]);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(refresh(*client, "made-up").body["error"], "invalid_grant");

    const Tokens replay = refresh(*client, tokens["refresh_token"]);
    EXPECT_EQ(replay.status, 400);
    EXPECT_EQ(replay.body["error"], "invalid_grant");
}

TEST_F(StandinTest, UserInfoNeedsAGoodBearerToken)
{
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    auto info = client->Get("/api/oauth/userinfo", bearer(tokens["access_token"]));
    ASSERT_EQ(info->status, 200);
    EXPECT_EQ(json::parse(info->body),
              json({{"sub", "test-pro"}, {"email", kPro}, {"name", "Pro Test"}, {"plan", "pro"}, {"lifetime", false}}));

    for (const httplib::Headers &headers : {httplib::Headers{}, bearer("made-up"),
                                            httplib::Headers{{"Authorization", "Basic dXNlcjpwdw=="}}}) {
        auto refused = client->Get("/api/oauth/userinfo", headers);
        EXPECT_EQ(refused->status, 401);
        EXPECT_EQ(json::parse(refused->body)["error"], "invalid_token");
    }

    endpoint.control("POST", "/_control/accounts/" + std::string(kPro), {{"plan", "free"}, {"lifetime", true}});
    EXPECT_EQ(json::parse(client->Get("/api/oauth/userinfo", bearer(tokens["access_token"]))->body)["lifetime"], true);

    endpoint.control("POST", "/_control/expire-access-tokens");
    EXPECT_EQ(client->Get("/api/oauth/userinfo", bearer(tokens["access_token"]))->status, 401);
    EXPECT_EQ(refresh(*client, tokens["refresh_token"]).status, 200);
}

TEST_F(StandinTest, RevokingTheRefreshTokenEndsTheSignIn)
{
    struct Case {
        const char *hint;
        bool accessStillWorks, refreshStillWorks;
    };
    for (const Case &c : {Case{"refresh_token", false, false}, Case{"access_token", false, true}}) {
        SCOPED_TRACE(c.hint);
        const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
        const std::string token = c.hint == std::string("refresh_token") ? tokens["refresh_token"] : tokens["access_token"];
        auto answer = client->Post("/api/oauth/revoke",
                                   formBody({{"token", token}, {"token_type_hint", c.hint}, {"client_id", "lumenframe-mac"}}),
                                   "application/x-www-form-urlencoded");
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(client->Get("/api/oauth/userinfo", bearer(tokens["access_token"]))->status == 200, c.accessStillWorks);
        EXPECT_EQ(refresh(*client, tokens["refresh_token"]).status == 200, c.refreshStillWorks);
    }
    auto unknown = client->Post("/api/oauth/revoke", formBody({{"token", "never-issued"}, {"client_id", "lumenframe-mac"}}),
                                "application/x-www-form-urlencoded");
    EXPECT_EQ(unknown->status, 200);
}

TEST_F(StandinTest, ImagesUploadAnonymouslyOrSignedInAndAreServedBack)
{
    const json tokens = signIn(*client, kFree, StandinInstance::kPassword);
    struct Case {
        const char *name;
        std::string accessToken;
        std::string contentType;
        std::string bytes;
    };
    std::string jpeg("\xff\xd8\xff\xe0", 4);
    jpeg.resize(5000, 'j');
    for (const Case &c : {Case{"anonymous png", "", "image/png", pngBytes(70000)},
                          Case{"signed-in jpeg", tokens["access_token"], "image/jpeg", jpeg}}) {
        SCOPED_TRACE(c.name);
        const Upload upload = uploadImage(*client, c.bytes, c.accessToken, c.contentType);
        ASSERT_EQ(upload.tokenStatus, 200);
        EXPECT_EQ(upload.tokenBody["token_valid_after_seconds"], 0);
        ASSERT_EQ(upload.uploadStatus, 200) << upload.uploadBody;
        const std::string image = upload.uploadBody["image"];
        auto fetched = client->Get(pathOf(image, endpoint.origin));
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->status, 200);
        EXPECT_EQ(fetched->get_header_value("Content-Type"), c.contentType);
        EXPECT_EQ(fetched->body, c.bytes);
        EXPECT_EQ(client->Get(pathOf(upload.uploadBody["page"], endpoint.origin))->status, 200);
    }
}

TEST_F(StandinTest, ImageUploadRefusals)
{
    const std::string bytes = pngBytes(4096);
    // A token is good once.
    const Upload first = uploadImage(*client, bytes);
    ASSERT_EQ(first.uploadStatus, 200);
    const httplib::MultipartFormDataItems again = {{"token", first.tokenBody["token"], "", ""},
                                                   {"image", bytes, "image.png", "image/png"}};
    EXPECT_EQ(json::parse(client->Post("/api/v2/upload/", again)->body)["error"], "Invalid Token");

    // The bytes must be those announced, and an image of the type declared.
    const Upload mismatch = uploadImage(*client, bytes, {}, "image/png", crypto::md5Hex("other"));
    EXPECT_EQ(mismatch.uploadStatus, 400);
    const Upload notPng = uploadImage(*client, std::string(100, 'z'));
    EXPECT_EQ(notPng.uploadStatus, 415);

    // A bearer token, when sent, must be good.
    const Upload badBearer = uploadImage(*client, bytes, "made-up");
    EXPECT_EQ(badBearer.tokenStatus, 401);
    EXPECT_FALSE(badBearer.tokenBody.value("error", "").empty());

    // A token used before its wait or after it was expired is "Invalid Token".
    endpoint.control("POST", "/_control/settings", {{"uploadTokenWait", 30}});
    const Upload early = uploadImage(*client, bytes);
    EXPECT_EQ(early.tokenBody["token_valid_after_seconds"], 30);
    EXPECT_EQ(early.uploadBody["error"], "Invalid Token");
    endpoint.control("POST", "/_control/settings", {{"uploadTokenWait", 0}});

    const httplib::MultipartFormDataItems tokenForm = {{"md5", crypto::md5Hex(bytes), "", ""}};
    const json token = json::parse(client->Post("/api/v2/get-token/", tokenForm)->body);
    endpoint.control("POST", "/_control/expire-upload-tokens");
    const httplib::MultipartFormDataItems late = {{"token", token["token"], "", ""}, {"image", bytes, "image.png", "image/png"}};
    EXPECT_EQ(json::parse(client->Post("/api/v2/upload/", late)->body)["error"], "Invalid Token");

    // Malformed fingerprints are refused at once.
    const httplib::MultipartFormDataItems badMd5 = {{"md5", "ABC", "", ""}};
    EXPECT_EQ(client->Post("/api/v2/get-token/", badMd5)->status, 400);
}

TEST_F(StandinTest, OversizedBodiesAreAnsweredFileTooBig)
{
    const httplib::MultipartFormDataItems form = {{"token", "t", "", ""},
                                                  {"image", pngBytes(12 * 1024 * 1024), "image.png", "image/png"}};
    auto answer = client->Post("/api/v2/upload/", form);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
    EXPECT_EQ(json::parse(answer->body)["error"], "File too big");
}

TEST_F(StandinTest, RecordingsUploadForPaidPlansAndAreServedBack)
{
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    const Recording r = uploadRecording(*client, endpoint.origin, tokens["access_token"], bytes);
    ASSERT_EQ(r.startStatus, 200) << r.start;
    EXPECT_EQ(r.start["uploadUrl"].get<std::string>().rfind(endpoint.origin + "/storage/", 0), 0u);
    EXPECT_EQ(r.putStatus, 200);
    ASSERT_EQ(r.finishStatus, 200) << r.finish;
    const std::string page = r.finish["page"];
    EXPECT_EQ(page.rfind(endpoint.origin + "/v/", 0), 0u);
    EXPECT_EQ(client->Get(pathOf(page, endpoint.origin))->status, 200);
    EXPECT_EQ(client->Get(pathOf(page, endpoint.origin) + ".mp4")->body, bytes);

    // The transfer is recorded with its size and fingerprint, and without any sign-in.
    const json log = endpoint.control("GET", "/_control/requests");
    const auto put = std::find_if(log.begin(), log.end(), [](const json &e) { return e["method"] == "PUT"; });
    ASSERT_NE(put, log.end());
    EXPECT_EQ((*put)["receivedBytes"], bytes.size());
    EXPECT_EQ((*put)["receivedMd5"], crypto::md5Hex(bytes));
    EXPECT_EQ((*put)["authorization"], "none");
}

TEST_F(StandinTest, RecordingRefusals)
{
    const json free = signIn(*client, kFree, StandinInstance::kPassword);
    const json pro = signIn(*client, kPro, StandinInstance::kPassword);
    const std::string bytes(1000, 'v');

    const Recording anonymous = uploadRecording(*client, endpoint.origin, "", bytes);
    EXPECT_EQ(anonymous.startStatus, 401);
    const Recording freePlan = uploadRecording(*client, endpoint.origin, free["access_token"], bytes);
    EXPECT_EQ(freePlan.startStatus, 402);
    EXPECT_EQ(freePlan.start["code"], "pro-required");
    endpoint.control("POST", "/_control/settings", {{"proRefusalStatus", 403}});
    EXPECT_EQ(uploadRecording(*client, endpoint.origin, free["access_token"], bytes).startStatus, 403);

    const Recording early = uploadRecording(*client, endpoint.origin, pro["access_token"], bytes, -1, true);
    EXPECT_EQ(early.finishStatus, 409);
    const Recording shortFile = uploadRecording(*client, endpoint.origin, pro["access_token"], bytes, 2000);
    EXPECT_EQ(shortFile.putStatus, 400);
    EXPECT_EQ(shortFile.finishStatus, 409);
    const Recording longFile = uploadRecording(*client, endpoint.origin, pro["access_token"], bytes, 10);
    EXPECT_EQ(longFile.putStatus, 413);

    auto start = client->Post("/api/v4/videos/start", bearer(pro["access_token"]), R"({"size": 1000})", "application/json");
    const std::string path = pathOf(json::parse(start->body)["uploadUrl"], endpoint.origin);
    EXPECT_EQ(client->Put(path.substr(0, path.find('?')) + "?sig=forged", bytes, "video/mp4")->status, 403);
    EXPECT_EQ(client->Put(path, bytes, "application/octet-stream")->status, 415);
    auto other = client->Post("/api/v4/videos/finish", bearer(free["access_token"]),
                              json({{"id", "nope"}, {"width", 1}, {"height", 1}, {"duration", 1}}).dump(), "application/json");
    EXPECT_EQ(other->status, 403);
    auto nullDuration = client->Post("/api/v4/videos/finish", bearer(pro["access_token"]),
                                     R"({"id": "x", "width": 1, "height": 1, "duration": null})", "application/json");
    EXPECT_EQ(nullDuration->status, 400);
}

TEST_F(StandinTest, ReleaseFeedServesThePublishedDocument)
{
    EXPECT_EQ(client->Get("/api/v4/mac/latest")->status, 404);
    const std::string doc = R"({"version": "9.1.0", "size": 1234, "notarized": true})";
    std::ofstream(instance.dataDir() / "release.json") << doc;
    auto answer = client->Get("/api/v4/mac/latest");
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, doc);

    auto http = endpoint.client();
    EXPECT_EQ(http->Put("/_control/release", {{"X-Admin-Secret", endpoint.adminSecret}}, "not json", "text/plain")->status, 200);
    EXPECT_EQ(client->Get("/api/v4/mac/latest")->body, "not json");
    endpoint.control("DELETE", "/_control/release");
    EXPECT_EQ(client->Get("/api/v4/mac/latest")->status, 404);
}

TEST_F(StandinTest, ScriptedFailures)
{
    endpoint.control("POST", "/_control/faults",
                     json::array({{{"path", "/api/v4/mac/latest"}, {"status", 503}, {"body", {{"error", "down"}}}, {"count", 2}}}));
    for (int i = 0; i < 2; ++i) {
        auto failed = client->Get("/api/v4/mac/latest");
        EXPECT_EQ(failed->status, 503);
        EXPECT_EQ(failed->body, R"({"error":"down"})");
    }
    EXPECT_EQ(client->Get("/api/v4/mac/latest")->status, 404);

    endpoint.control("POST", "/_control/faults", {{"path", "/.well-known/*"}, {"truncate", true}});
    EXPECT_FALSE(client->Get("/.well-known/oauth-authorization-server"));
    EXPECT_TRUE(client->Get("/.well-known/oauth-authorization-server"));

    endpoint.control("POST", "/_control/faults", {{"path", "/oauth/token"}, {"method", "POST"}, {"delayMs", 300}});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(refresh(*client, "x").body["error"], "invalid_grant");
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));

    endpoint.control("POST", "/_control/faults", {{"path", "/nowhere"}, {"status", 500}, {"count", 0}});
    EXPECT_EQ(endpoint.control("GET", "/_control/faults").size(), 1u);
    endpoint.control("POST", "/_control/reset");
    EXPECT_TRUE(endpoint.control("GET", "/_control/faults").empty());
}

TEST_F(StandinTest, ControlNeedsTheAdminSecretKeptInAPrivateFile)
{
    for (const httplib::Headers &headers : {httplib::Headers{}, httplib::Headers{{"X-Admin-Secret", "guess"}}}) {
        auto answer = client->Post("/_control/revoke-all", headers, "", "application/json");
        EXPECT_EQ(answer->status, 403);
    }
    struct stat info {};
    ASSERT_EQ(::stat((instance.dataDir() / "admin-secret").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(endpoint.adminSecret.size(), 43u);
}

TEST_F(StandinTest, RestartKeepsAccountsTokensAndUploads)
{
    const json tokens = signIn(*client, kPro, StandinInstance::kPassword);
    const Upload upload = uploadImage(*client, pngBytes(2048, 'r'), tokens["access_token"]);
    ASSERT_EQ(upload.uploadStatus, 200);
    const std::string imagePath = pathOf(upload.uploadBody["image"], endpoint.origin);

    instance.restart();
    auto fresh = endpoint.client();
    EXPECT_EQ(fresh->Get("/api/oauth/userinfo", bearer(tokens["access_token"]))->status, 200);
    EXPECT_EQ(fresh->Get(imagePath)->body, pngBytes(2048, 'r'));
    const Tokens renewed = refresh(*fresh, tokens["refresh_token"]);
    EXPECT_EQ(renewed.status, 200);
    EXPECT_NO_THROW(signIn(*fresh, kFree, StandinInstance::kPassword));
}

TEST_F(StandinTest, NoSecretReachesTheLogOrTheDataFiles)
{
    const Pkce pkce = makePkce();
    const auto code = queryValue(signInAsBrowser(*client, authorizePath(pkce, "s"), kPro, StandinInstance::kPassword), "code");
    const Tokens tokens = exchangeCode(*client, *code, pkce.verifier);
    const Tokens renewed = refresh(*client, tokens.body["refresh_token"]);
    const Upload upload = uploadImage(*client, pngBytes(100), renewed.body["access_token"]);
    instance.stop();

    std::vector<std::string> secrets = {StandinInstance::kPassword, *code, pkce.verifier,
                                        tokens.body["access_token"], tokens.body["refresh_token"],
                                        renewed.body["access_token"], renewed.body["refresh_token"],
                                        upload.tokenBody["token"], endpoint.adminSecret};
    const std::string log = readText(instance.logFile());
    const std::string state = readText(instance.dataDir() / "state.json");
    const std::string accounts = readText(instance.dataDir() / "accounts.json");
    ASSERT_FALSE(log.empty());
    for (const std::string &secret : secrets) {
        EXPECT_EQ(log.find(secret), std::string::npos);
        EXPECT_EQ(state.find(secret), std::string::npos);
        EXPECT_EQ(accounts.find(secret), std::string::npos);
    }
    EXPECT_NE(accounts.find("pbkdf2-sha256$"), std::string::npos);
}

TEST_F(StandinTest, StrayBytesInARequestNeitherBreakTheRecordNorWriteLinesIntoTheLog)
{
    // The path decodes to a byte that is not UTF-8 and a line break; the header carries such a byte.
    const auto probe = client->Get("/%FF%0Aforged%20line", {{"User-Agent", "probe\xff"}});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 404);

    const json record = endpoint.control("GET", "/_control/requests");
    ASSERT_TRUE(record.is_array());
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back()["status"], 404);
    EXPECT_EQ(endpoint.control("GET", "/_control/requests").size(), record.size());

    instance.stop();
    const std::string log = readText(instance.logFile());
    EXPECT_NE(log.find("/%FF%0Aforged%20line 404"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nforged"), std::string::npos) << log;
}

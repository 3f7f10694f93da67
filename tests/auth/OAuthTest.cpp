/*
 * Checks the OAuth sign-in from its pure parts up to whole requests. The first tests cover
 * configuration, PKCE, server metadata, the authorization address, the callback, tokens, accounts
 * and error texts without a network. The client tests then run discovery, token, user info and
 * revocation requests against a scripted local service with a fixed clock, and read back what was
 * sent. Expected failures go through oauthError, which turns a thrown OAuthError into a value that
 * can be compared. Configuration and metadata come from two small builders given the same origin,
 * because endpoints must lie on the issuer's host.
 */
#include "Await.h"
#include "FakeService.h"
#include "OAuthErrorOf.h"

#include "auth/OAuth.h"
#include "network/HTTP.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Only the issuer varies, so a test can point the client at its own server while client ID,
// redirect address and scopes stay those the expected requests spell out.
OAuthConfig configFor(const QString &issuer)
{
    return OAuthConfig{QUrl(issuer), "lumenframe-mac", QUrl("lumenframe://oauth/callback"), {"profile", "uploads"}};
}

// Metadata that passes validation against configFor with the same https origin. Tests change one
// part of it to see that part accepted or refused.
AuthorizationServerMetadata metadataOn(const QString &origin)
{
    return AuthorizationServerMetadata{origin,
                                       QUrl(origin + "/authorize"),
                                       QUrl(origin + "/token"),
                                       QUrl(origin + "/revoke"),
                                       QUrl(origin + "/userinfo"),
                                       QStringList{"S256"}};
}

TEST(OAuthConfig, BuiltInClientAndDerivedAddresses)
{
    const OAuthConfig &config = OAuthConfig::cairnpost();
    EXPECT_EQ(config.issuer.toString(), QStringLiteral(LUMENFRAME_SERVICE_ORIGIN));
    EXPECT_EQ(config.clientID, "lumenframe-mac");
    EXPECT_EQ(config.redirectURI.toString(), "lumenframe://oauth/callback");
    EXPECT_EQ(config.scopes, QStringList({"profile", "uploads"}));
    // The metadata address is derived from the issuer, not stored beside it, so changing the
    // issuer moves it as well.
    EXPECT_EQ(config.metadataURL().toString(),
              QStringLiteral(LUMENFRAME_SERVICE_ORIGIN) + "/.well-known/oauth-authorization-server");
    EXPECT_EQ(config.callbackScheme(), "lumenframe");
    // The slash at the end of the issuer is not doubled, and its path stays in front of the
    // well-known part.
    EXPECT_EQ(configFor("https://h.test/base/").metadataURL().toString(),
              "https://h.test/base/.well-known/oauth-authorization-server");
    // "callback" parses as a relative address without a scheme. The scheme then falls back to the
    // app's own rather than to an empty string.
    OAuthConfig noScheme = config;
    noScheme.redirectURI = QUrl("callback");
    EXPECT_EQ(noScheme.callbackScheme(), "lumenframe");
}

TEST(PKCE, MatchesTheRfcExampleAndGeneratesUrlSafeValues)
{
    // The verifier and challenge are the worked example of RFC 7636, so this holds the hash and
    // the encoding to the standard and not just to each other.
    EXPECT_EQ(PKCE::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const PKCE a = PKCE::generate(), b = PKCE::generate();
    EXPECT_NE(a.verifier, b.verifier);
    // The verifier's 64 characters are within the 43 to 128 that PKCE allows. A SHA-256 digest has
    // 32 bytes, or 256 bits, which take 43 Base64URL characters without padding.
    EXPECT_EQ(a.verifier.size(), 64);
    EXPECT_EQ(a.challenge.size(), 43);
    EXPECT_EQ(a.method, "S256");
    EXPECT_EQ(a.challenge, PKCE::challengeFor(a.verifier));
    for (const QString &text : {a.verifier, a.challenge})
        for (const char *bad : {"+", "/", "="})
            EXPECT_FALSE(text.contains(bad));
}

TEST(AuthorizationServerMetadata, ValidationKeepsEveryEndpointOnTheIssuersHostOverHttps)
{
    const QString origin = "https://auth.test";
    // Each case edits metadata that is valid as it stands. The detail is the text the error must
    // carry, so a case refused for another reason than the intended one fails too.
    struct Case {
        const char *name;
        std::function<void(AuthorizationServerMetadata &)> change;
        std::optional<QString> detail; // none: accepted
    } const cases[] = {
        {"as is", [](auto &) {}, std::nullopt},
        {"issuer with slashes", [](auto &m) { m.issuer = "//https://auth.test/"; }, std::nullopt},
        {"issuer in other case", [](auto &m) { m.issuer = "https://AUTH.test"; }, "issuer https://AUTH.test"},
        {"issuer on other host", [](auto &m) { m.issuer = "https://evil.test"; }, "issuer https://evil.test"},
        {"http token endpoint", [](auto &m) { m.tokenEndpoint = QUrl("http://auth.test/token"); },
         "endpoint http://auth.test/token"},
        {"user info elsewhere", [](auto &m) { m.userinfoEndpoint = QUrl("https://evil.test/me"); },
         "endpoint https://evil.test/me"},
        {"revocation elsewhere", [](auto &m) { m.revocationEndpoint = QUrl("https://evil.test/r"); },
         "endpoint https://evil.test/r"},
        {"both bad: authorization first",
         [](auto &m) {
             // With two bad endpoints the error names the authorization endpoint, which fixes the
             // order of the checks: swapping them would change the message.
             m.authorizationEndpoint = QUrl("http://auth.test/a");
             m.tokenEndpoint = QUrl("https://evil.test/t");
         },
         "endpoint http://auth.test/a"},
        {"another port of the same host", [](auto &m) { m.tokenEndpoint = QUrl("https://auth.test:8443/t"); },
         std::nullopt},
        {"no method list", [](auto &m) { m.codeChallengeMethodsSupported.reset(); }, std::nullopt},
        {"plain only", [](auto &m) { m.codeChallengeMethodsSupported = QStringList{"plain"}; }, "no S256 PKCE"},
        {"s256 in lower case", [](auto &m) { m.codeChallengeMethodsSupported = QStringList{"s256"}; }, "no S256 PKCE"},
    };
    for (const Case &c : cases) {
        // Made anew for each case, so that one case's change cannot carry over into the next.
        AuthorizationServerMetadata metadata = metadataOn(origin);
        c.change(metadata);
        const auto error = oauthError([&] { metadata.validate(configFor(origin)); });
        if (!c.detail) {
            EXPECT_FALSE(error) << c.name;
        } else {
            // Stops the test when there is no error, because the next line reads through the
            // optional.
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(*error, OAuthError::invalidMetadata(*c.detail))
                << c.name << ": " << error->detail().toStdString();
        }
    }
}

TEST(AuthorizationServerMetadata, ReadsTheDocumentStrictly)
{
    // A null endpoint reads as absent and an unknown key is ignored, whatever its type.
    const QByteArray good = R"({"issuer":"https://a.test","authorization_endpoint":"https://a.test/auth",
        "token_endpoint":"https://a.test/token","revocation_endpoint":null,"extra":[1],
        "code_challenge_methods_supported":["S256","plain"]})";
    const auto metadata = AuthorizationServerMetadata::fromJson(good);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->tokenEndpoint, QUrl("https://a.test/token"));
    EXPECT_FALSE(metadata->revocationEndpoint);
    // Neither endpoint is in the document, so both addresses are built from the issuer with the
    // service's own paths. An issuer ending in a slash gives no double slash.
    EXPECT_EQ(metadata->userinfoURL(configFor("https://a.test")), QUrl("https://a.test/api/oauth/userinfo"));
    EXPECT_EQ(metadata->revocationURL(configFor("https://a.test/")), QUrl("https://a.test/api/oauth/revoke"));

    for (
        const QByteArray &bad : {
            // In turn: a required endpoint left out, an empty one, one with a space in its host,
            // an issuer that is a number, a method list that is a string, an array in place of the
            // object, and text that is not JSON. A wrong type in the optional list also refuses
            // the whole document; it is not treated as absent.
            QByteArray(R"({"issuer":"https://a.test","token_endpoint":"https://a.test/token"})"),
            QByteArray(
                R"({"issuer":"https://a.test","authorization_endpoint":"","token_endpoint":"https://a.test/t"})"),
            QByteArray(
                R"({"issuer":"https://a.test","authorization_endpoint":"https://a b","token_endpoint":"https://a.test/t"})"),
            QByteArray(
                R"({"issuer":1,"authorization_endpoint":"https://a.test/a","token_endpoint":"https://a.test/t"})"),
            QByteArray(
                R"({"issuer":"https://a.test","authorization_endpoint":"https://a.test/a","token_endpoint":"https://a.test/t","code_challenge_methods_supported":"S256"})"),
            QByteArray("[]"),
            QByteArray("not json"),
        })
        EXPECT_FALSE(AuthorizationServerMetadata::fromJson(bad)) << bad.toStdString();
}

TEST(AuthorizationRequest, AppendsTheSevenItemsAfterTheEndpointsOwn)
{
    // A fixed verifier makes the challenge, and with it the whole address, the same on every run.
    const PKCE pkce = PKCE::fromVerifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    AuthorizationServerMetadata metadata = metadataOn("https://a.test");
    const auto request = AuthorizationRequest::make(metadata, configFor("https://a.test"), pkce, "STATE");
    // The scopes are joined with a space, sent as %20. The redirect address keeps its ":" and "/"
    // here, since a query may hold them bare; the form body of the token request escapes them.
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded),
              "https://a.test/authorize?response_type=code&client_id=lumenframe-mac"
              "&redirect_uri=lumenframe://oauth/callback&scope=profile%20uploads&state=STATE"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256");
    // State, verifier and redirect address travel with the request because they are needed again
    // once the browser returns: the first and last to check the callback, the verifier to redeem
    // the code.
    EXPECT_EQ(request.state, "STATE");
    EXPECT_EQ(request.pkce, pkce);
    EXPECT_EQ(request.redirectURI, QUrl("lumenframe://oauth/callback"));

    // The endpoint's own query comes first and is kept, as OAuth requires. The client ID holds
    // characters with a meaning in a query: left bare, its "&" and "=" would start another item.
    metadata.authorizationEndpoint = QUrl("https://a.test/authorize?tenant=x&lang=en");
    OAuthConfig config = configFor("https://a.test");
    config.clientID = "a+b&c=d";
    const QString url = AuthorizationRequest::make(metadata, config, pkce, "S").url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(url.startsWith("https://a.test/authorize?tenant=x&lang=en&response_type=code&client_id=a%2Bb%26c%3Dd&"))
        << url.toStdString();
}

TEST(AuthorizationRequest, ReadsTheCallbackInTheRightOrder)
{
    // Built by hand with just the state and the redirect address, which is what reading a callback
    // compares against.
    AuthorizationRequest request;
    request.state = "S";
    request.redirectURI = QUrl("lumenframe://oauth/callback");
    // A callback with another scheme, host or path, or without a query, is an invalid response.
    // Next comes the state, where the first one counts and an absent one is a mismatch; only then
    // is an error believed, so access_denied without a state is a mismatch. An error item without
    // a value is passed over, and an empty code counts as none. A bare "+" in the code stays a
    // plus and is not read as a space.
    struct Case {
        const char *callback;
        std::optional<QString> code;
        std::optional<OAuthError> error;
    } const cases[] = {
        {"lumenframe://oauth/callback?code=abc&state=S", "abc", std::nullopt},
        {"lumenframe://oauth/callback?state=S&code=a%2Bb+c", "a+b+c", std::nullopt},
        {"lumenframe://oauth/callback?code=abc&state=T", std::nullopt, OAuthError(OAuthError::Kind::stateMismatch)},
        {"lumenframe://oauth/callback?code=abc&state=S&state=T", "abc", std::nullopt},
        {"lumenframe://oauth/callback?code=abc&state=T&state=S", std::nullopt,
         OAuthError(OAuthError::Kind::stateMismatch)},
        {"lumenframe://oauth/callback?code=abc&state", std::nullopt, OAuthError(OAuthError::Kind::stateMismatch)},
        {"lumenframe://oauth/callback?error=access_denied&state=S", std::nullopt,
         OAuthError(OAuthError::Kind::accessDenied)},
        {"lumenframe://oauth/callback?error=server_error&state=S", std::nullopt,
         OAuthError::authorizationFailed("server_error")},
        {"lumenframe://oauth/callback?error=access_denied", std::nullopt, OAuthError(OAuthError::Kind::stateMismatch)},
        {"lumenframe://oauth/callback?state=S&code=", std::nullopt, OAuthError(OAuthError::Kind::missingCode)},
        {"lumenframe://oauth/callback?state=S", std::nullopt, OAuthError(OAuthError::Kind::missingCode)},
        {"lumenframe://oauth/callback?error&state=S&code=x", "x", std::nullopt},
        {"lumenframe://oauth/callback", std::nullopt, OAuthError(OAuthError::Kind::invalidResponse)},
        {"lumenframe://evil/callback?code=abc&state=S", std::nullopt, OAuthError(OAuthError::Kind::invalidResponse)},
        {"lumenframe://oauth/other?code=abc&state=S", std::nullopt, OAuthError(OAuthError::Kind::invalidResponse)},
        {"https://oauth/callback?code=abc&state=S", std::nullopt, OAuthError(OAuthError::Kind::invalidResponse)},
    };
    for (const Case &c : cases) {
        std::optional<QString> code;
        // The code is assigned inside the call, so it stays empty when reading throws. Comparing
        // both values shows that a case gives a code or an error, never both.
        const auto error = oauthError([&] { code = request.code(QUrl(c.callback)); });
        EXPECT_EQ(code, c.code) << c.callback;
        EXPECT_EQ(error, c.error) << c.callback << (error ? " " + error->description().toStdString() : "");
    }
}

TEST(TokenSet, NeedsRefreshFromTheLeewayOn)
{
    // The expiry is 1000 and the leeway 60 seconds, so refreshing starts at 940 exactly: 940 + 60
    // reaches 1000, while 939 + 60 does not.
    const TokenSet tokens{"a", std::nullopt, 1000, std::nullopt};
    EXPECT_TRUE(tokens.needsRefresh(940, 60));
    EXPECT_FALSE(tokens.needsRefresh(939, 60));
    EXPECT_TRUE(tokens.needsRefresh(2000, 60));
}

TEST(Account, DerivedValuesForTheHeaderAndBadge)
{
    // The label compares the plan exactly, so "Pro" is FREE, and lifetime wins over a free plan. A
    // name of only spaces or tabs is passed over for the email, and without an email for the fixed
    // text; an empty email is still shown. Initials come from the first two words, split at
    // spaces, dots or underscores: "grace.b.hopper" gives GB. They are taken from the name even
    // when it is passed over for display, so three spaces give "?" and not E.
    struct Case {
        std::optional<QString> name, email, plan;
        std::optional<bool> lifetime;
        const char *label, *display, *initials;
    } const cases[] = {
        {"ada lovelace", std::nullopt, "pro", std::nullopt, "PRO", "ada lovelace", "AL"},
        {"grace.b.hopper", std::nullopt, "free", false, "FREE", "grace.b.hopper", "GB"},
        {std::nullopt, "x_y@host", std::nullopt, std::nullopt, "FREE", "x_y@host", "XY"},
        {"   ", "e@x.test", "Pro", std::nullopt, "FREE", "e@x.test", "?"},
        {"\t ", std::nullopt, "free", true, "PRO · LIFETIME", "Cairnpost account", "\t"},
        {"---", std::nullopt, std::nullopt, std::nullopt, "FREE", "---", "?"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "FREE", "Cairnpost account", "?"},
        {"", "", std::nullopt, std::nullopt, "FREE", "", "?"},
        {QString::fromUtf8("émile zola"), std::nullopt, std::nullopt, std::nullopt, "FREE", "émile zola", "ÉZ"},
        {"\n", std::nullopt, std::nullopt, std::nullopt, "FREE", "\n", "\n"},
    };
    for (const Case &c : cases) {
        // Account takes the email before the name, the other way round from the table's columns;
        // swapping them here would still compile.
        Account account{"sub", c.email, c.name, std::nullopt, c.plan, c.lifetime};
        EXPECT_EQ(account.planLabel(), QString::fromUtf8(c.label));
        EXPECT_EQ(account.displayName(), QString::fromUtf8(c.display));
        EXPECT_EQ(account.initials(), QString::fromUtf8(c.initials)) << c.display;
        // isPro looks at the plan alone: an absent plan compares unequal, and lifetime on a free
        // plan changes the label but not this answer.
        EXPECT_EQ(account.isPro(), c.plan == QStringLiteral("pro"));
    }
}

TEST(Account, ReadsUserInfoStrictly)
{
    const auto full = Account::fromJson(QJsonDocument::fromJson(R"({"sub":"s","email":"e@x","name":"N",
        "picture":"https://x.test/p.png","plan":"pro","lifetime":true,"other":1})")
                                            .object());
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (Account{"s", "e@x", "N", QUrl("https://x.test/p.png"), "pro", true}));
    // What toJson writes must read back as an equal account, with no field lost or changed on the
    // way.
    EXPECT_EQ(Account::fromJson(full->toJson()), full);
    // A null value and an absent key both give an empty field.
    EXPECT_EQ(Account::fromJson(QJsonDocument::fromJson(R"({"sub":"s","picture":null,"plan":null})").object()),
              (Account{"s", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    // Only sub is required, but an optional field of the wrong type refuses the whole account
    // instead of being dropped. A picture that is empty or not a full address counts as wrong too,
    // unlike a null one.
    for (const char *bad :
         {R"({})", R"({"sub":1})", R"({"sub":"s","lifetime":1})", R"({"sub":"s","lifetime":"yes"})",
          R"({"sub":"s","picture":""})", R"({"sub":"s","picture":"not a url"})", R"({"sub":"s","email":false})"})
        EXPECT_FALSE(Account::fromJson(QJsonDocument::fromJson(bad).object())) << bad;
}

TEST(OAuthError, MessagesAreTheOnesUsersSee)
{
    // These texts are shown to users, so a change of wording has to be made here as well. A server
    // error names its status, and adds the service's error name only when there is one.
    const std::pair<OAuthError, const char *> cases[] = {
        {OAuthError::invalidMetadata("HTTP 500"), "Cairnpost sign-in isn't available (HTTP 500)"},
        {OAuthError::authorizationFailed("the browser couldn't open"), "Sign-in failed (the browser couldn't open)"},
        {OAuthError::server(400, "invalid_request"), "Cairnpost sign-in failed (HTTP 400, invalid_request)"},
        {OAuthError::server(500, std::nullopt), "Cairnpost sign-in failed (HTTP 500)"},
        {OAuthError(OAuthError::Kind::unavailable),
         "Sign-in isn't available on Cairnpost yet. Uploads still work without an account"},
        {OAuthError(OAuthError::Kind::stateMismatch), "The sign-in response didn't match this request. Try again"},
        {OAuthError(OAuthError::Kind::accessDenied), "Sign-in was declined"},
        {OAuthError(OAuthError::Kind::missingCode), "Cairnpost didn't return a sign-in code"},
        {OAuthError(OAuthError::Kind::invalidGrant), "Your Cairnpost sign-in expired. Sign in again"},
        {OAuthError(OAuthError::Kind::unauthorized), "Cairnpost didn't accept the sign-in"},
        {OAuthError(OAuthError::Kind::offline), "You're offline"},
        {OAuthError(OAuthError::Kind::invalidResponse), "Cairnpost sent an unexpected sign-in response"},
        {OAuthError(OAuthError::Kind::notSignedIn), "Not signed in"},
        {OAuthError(OAuthError::Kind::cancelled), "Sign-in cancelled"},
    };
    for (const auto &[error, message] : cases)
        EXPECT_EQ(error.description(), QString::fromUtf8(message));
}

// MARK: Requests against a scripted server

class OAuthClientTest : public ::testing::Test {
protected:
    // The clock is fixed at 1000, so the expiry of a token can be stated exactly: an answer with
    // expires_in 120 must give 1120.
    OAuthClientTest() : client(configFor(service.origin()), &nam, [] { return 1000.0; }) {}

    // Points at the scripted service, so token, user info and revocation requests can be tested
    // without running discovery first.
    AuthorizationServerMetadata metadata() const { return metadataOn(service.origin()); }
    void answer(const QByteArray &method, const QString &path, int status, const QByteArray &body)
    {
        // Status and body are captured by value, because the handler runs later, when the request
        // arrives and this call has returned. The tests below call this again for the same path in
        // a loop and rely on the newest answer being used.
        service.on(method, path, [status, body](const FakeRequest &, const FakeResponder &r) { r.json(status, body); });
    }

    // The order matters: the client is built from the service's origin and a pointer to the
    // network manager, so both must be constructed before it, and they are destroyed after it.
    FakeService service;
    QNetworkAccessManager nam;
    OAuthClient client;
};

TEST_F(OAuthClientTest, DiscoveryValidatesTheDocumentAndMapsStatuses)
{
    const QString origin = service.origin();
    // The issuer ends in a slash that the configured one lacks, and the document leaves out the
    // optional endpoints; discovery accepts both.
    answer("GET", "/.well-known/oauth-authorization-server", 200,
           QStringLiteral(R"({"issuer":"%1/","authorization_endpoint":"%1/authorize","token_endpoint":"%1/token"})")
               .arg(origin)
               .toUtf8());
    const AuthorizationServerMetadata found = await(client.discover());
    EXPECT_EQ(found.tokenEndpoint, QUrl(origin + "/token"));
    EXPECT_EQ(service.requests().last().header("Accept"), "application/json");

    // 404 means the service has no sign-in at all, which has its own message; another status is
    // reported by number. The redirect is reported too and not followed. The last document is well
    // formed but has a plain http endpoint, which shows that discovery validates what it has read.
    struct Case {
        int status;
        QByteArray body;
        OAuthError error;
    } const cases[] = {
        {404, "{}", OAuthError(OAuthError::Kind::unavailable)},
        {500, "{}", OAuthError::invalidMetadata("HTTP 500")},
        {302, "", OAuthError::invalidMetadata("HTTP 302")},
        {200, "<html>", OAuthError::invalidMetadata("unreadable document")},
        {200,
         QStringLiteral(R"({"issuer":"%1","authorization_endpoint":"http://127.0.0.1/a","token_endpoint":"%1/t"})")
             .arg(origin)
             .toUtf8(),
         OAuthError::invalidMetadata("endpoint http://127.0.0.1/a")},
    };
    for (const Case &c : cases) {
        answer("GET", "/.well-known/oauth-authorization-server", c.status, c.body);
        EXPECT_EQ(oauthError([&] { await(client.discover()); }), c.error) << c.status;
    }
}

TEST_F(OAuthClientTest, TokenRequestsSendTheFormAndReadTheAnswer)
{
    // With the clock at 1000, expires_in 120 gives 1120, -5 gives 995 and 0.5 gives 1000.5;
    // without it an hour is assumed, giving 4600. The token type may be absent or in any letter
    // case, but must be bearer. A refresh answered without a new refresh token keeps the one sent,
    // R1, while an exchange then has none. The error name invalid_grant decides the kind whether
    // the status is 400 or 401; other failures keep their status, with the name only if it is a
    // readable string.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        bool refresh;
        std::optional<TokenSet> tokens;
        std::optional<OAuthError> error;
    } const cases[] = {
        {"full answer", 200,
         R"({"access_token":"A","token_type":"Bearer","expires_in":120,"refresh_token":"R2","scope":"profile"})", false,
         TokenSet{"A", "R2", 1120, "profile"}, std::nullopt},
        {"no expiry", 200, R"({"access_token":"A"})", false, TokenSet{"A", std::nullopt, 4600, std::nullopt},
         std::nullopt},
        {"refresh keeps the sent token", 200, R"({"access_token":"A","token_type":"BEARER","expires_in":-5})", true,
         TokenSet{"A", "R1", 995, std::nullopt}, std::nullopt},
        {"fractional expiry", 200, R"({"access_token":"A","expires_in":0.5,"refresh_token":null})", false,
         TokenSet{"A", std::nullopt, 1000.5, std::nullopt}, std::nullopt},
        {"mac token", 200, R"({"access_token":"A","token_type":"mac"})", false, std::nullopt,
         OAuthError(OAuthError::Kind::invalidResponse)},
        {"empty token", 200, R"({"access_token":""})", false, std::nullopt,
         OAuthError(OAuthError::Kind::invalidResponse)},
        {"expiry as text", 200, R"({"access_token":"A","expires_in":"60"})", false, std::nullopt,
         OAuthError(OAuthError::Kind::invalidResponse)},
        {"not json", 200, "ok", false, std::nullopt, OAuthError(OAuthError::Kind::invalidResponse)},
        {"spent grant", 400, R"({"error":"invalid_grant","error_description":"used"})", true, std::nullopt,
         OAuthError(OAuthError::Kind::invalidGrant)},
        {"grant error with 200-less status", 401, R"({"error":"invalid_grant"})", false, std::nullopt,
         OAuthError(OAuthError::Kind::invalidGrant)},
        {"other error", 400, R"({"error":"invalid_request"})", false, std::nullopt,
         OAuthError::server(400, "invalid_request")},
        {"unreadable error", 500, "<html>", false, std::nullopt, OAuthError::server(500, std::nullopt)},
        {"error not a string", 400, R"({"error":7})", false, std::nullopt, OAuthError::server(400, std::nullopt)},
        {"redirect", 307, "", false, std::nullopt, OAuthError::server(307, std::nullopt)},
    };
    for (const Case &c : cases) {
        answer("POST", "/token", c.status, c.body);
        std::optional<TokenSet> tokens;
        // The tokens are assigned inside the call, so they stay empty when it throws and both
        // outcomes can be compared below.
        const auto error = oauthError([&] {
            tokens = c.refresh ? await(client.refresh("R1", metadata())) : await(client.exchange("C", "V", metadata()));
        });
        EXPECT_EQ(tokens, c.tokens) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    const FakeRequest &exchange = service.requests().first();
    EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
    // The redirect address is sent again because OAuth has the server compare it with the one used
    // for authorization. The verifier goes out here in the clear, to be checked against the
    // challenge sent earlier.
    EXPECT_EQ(exchange.body, "grant_type=authorization_code&code=C&redirect_uri=lumenframe%3A%2F%2Foauth%2Fcallback"
                             "&client_id=lumenframe-mac&code_verifier=V");
    // Index 2 is the third case, the first one that refreshes. Adding or moving cases before it in
    // the table changes which request this reads.
    EXPECT_EQ(service.requests()[2].body, "grant_type=refresh_token&refresh_token=R1&client_id=lumenframe-mac");
}

TEST_F(OAuthClientTest, UserInfoSendsTheBearerAndReadsTheAccount)
{
    // A 401 means the access token was not accepted and has its own kind, even though the body
    // names an error; other failures are server errors with status and name. An answer of 200 with
    // a malformed account is an invalid response and not an account with gaps.
    struct Case {
        int status;
        QByteArray body;
        std::optional<Account> account;
        std::optional<OAuthError> error;
    } const cases[] = {
        {200, R"({"sub":"u1","plan":"pro","picture":null})",
         Account{"u1", std::nullopt, std::nullopt, std::nullopt, "pro", std::nullopt}, std::nullopt},
        {401, R"({"error":"invalid_token"})", std::nullopt, OAuthError(OAuthError::Kind::unauthorized)},
        {200, R"({"sub":5})", std::nullopt, OAuthError(OAuthError::Kind::invalidResponse)},
        {200, R"({"sub":"u","lifetime":"yes"})", std::nullopt, OAuthError(OAuthError::Kind::invalidResponse)},
        {503, R"({"error":"down"})", std::nullopt, OAuthError::server(503, "down")},
    };
    for (const Case &c : cases) {
        answer("GET", "/userinfo", c.status, c.body);
        std::optional<Account> account;
        const auto error = oauthError([&] { account = await(client.userInfo("AT", metadata())); });
        EXPECT_EQ(account, c.account) << c.body.toStdString();
        EXPECT_EQ(error, c.error) << c.body.toStdString();
    }
    EXPECT_EQ(service.requests().first().header("Authorization"), "Bearer AT");

    // Without an advertised endpoint the service's own path is used.
    answer("GET", "/api/oauth/userinfo", 200, R"({"sub":"fallback"})");
    // Taking the endpoint away leaves only the path scripted above to answer, so receiving
    // "fallback" proves which address was asked.
    AuthorizationServerMetadata bare = metadata();
    bare.userinfoEndpoint.reset();
    EXPECT_EQ(await(client.userInfo("AT", bare)).sub, "fallback");
}

TEST_F(OAuthClientTest, RevocationReportsAcceptanceAndNeverThrows)
{
    // An empty body is enough: the status alone decides whether revocation counts as accepted.
    answer("POST", "/revoke", 200, "");
    EXPECT_TRUE(await(client.revoke("R", "refresh_token", metadata())));
    EXPECT_EQ(service.requests().last().body, "token=R&token_type_hint=refresh_token&client_id=lumenframe-mac");
    answer("POST", "/revoke", 503, "");
    EXPECT_FALSE(await(client.revoke("R", "refresh_token", metadata())));

    // Listening on port 0 lets the system pick a free port, and closing it again leaves an address
    // that refuses connections. The port is read before closing, because a closed server reports
    // 0.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString gone = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const OAuthClient offline(configFor(gone), &nam);
    EXPECT_FALSE(await(offline.revoke("R", "refresh_token", metadataOn(gone))));
    // Discovery from the same address does throw, as offline, which shows that revoke met a
    // connection failure above and turned it into false.
    EXPECT_EQ(oauthError([&] { await(offline.discover()); }), OAuthError(OAuthError::Kind::offline));
}

TEST_F(OAuthClientTest, AnEnormousAnswerIsTheRequestsUnreadableAnswer)
{
    // The answer announces far more than any real one and then sends nothing: the client must stop at
    // once with the request's own error, not wait for the body or its timeout.
    for (const char *path : {"/.well-known/oauth-authorization-server", "/token", "/userinfo"}) {
        // The path is a plain char pointer, so it is wrapped for comparison; == between two such
        // pointers would compare addresses and not text. Only the token endpoint is posted to.
        service.on(path == QLatin1String("/token") ? "POST" : "GET", path,
                   [](const FakeRequest &, const FakeResponder &r) {
                       // Written raw, since the announced length is meant not to match: about 100
                       // GB are promised and a single byte is sent.
                       r.write("HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n{");
                   });
    }
    // The errors are those a malformed body gives for the same requests, so callers need no
    // separate case for an answer that is too large.
    EXPECT_EQ(oauthError([&] { await(client.discover()); }), OAuthError::invalidMetadata("unreadable document"));
    EXPECT_EQ(oauthError([&] { await(client.refresh("R", metadata())); }),
              OAuthError(OAuthError::Kind::invalidResponse));
    EXPECT_EQ(oauthError([&] { await(client.userInfo("AT", metadata())); }),
              OAuthError(OAuthError::Kind::invalidResponse));
}

TEST(OAuthClient, ADiscoveryAnswerThatIsNotHttpReadsAsStatusZero)
{
    // A file address takes the place of the service: Qt's network manager can read local files,
    // but such a reply carries no HTTP status. The document has to lie at the path that the
    // configuration derives from the issuer.
    QTemporaryDir issuer;
    ASSERT_TRUE(QDir(issuer.path()).mkpath(QStringLiteral(".well-known")));
    QFile document(issuer.filePath(QStringLiteral(".well-known/oauth-authorization-server")));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("{}");
    // Closing writes the buffered bytes to disk before the client reads the file.
    document.close();
    QNetworkAccessManager nam;
    const OAuthClient client(configFor(QUrl::fromLocalFile(issuer.path()).toString()), &nam);
    // The file is found and "{}" is read without a transport error, yet it is refused for its
    // status and not as an unreadable document: the status is checked before the body.
    EXPECT_EQ(oauthError([&] { await(client.discover()); }), OAuthError::invalidMetadata("HTTP 0"));
}

} // namespace

// Sign-in against the real service stand-in over HTTPS, with the session kept in a real Secret
// Service (gnome-keyring on a private bus).
#include "Await.h"
#include "OAuthErrorOf.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "Wait.h"

#include "Keychain.h"
#include "auth/AuthSession.h"
#include "network/HTTP.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using Event = AuthSession::Event;

namespace {

// The label of the keychain item, read the way a user would find it; its secret is never printed.
QStringList itemLabels()
{
    QProcess tool;
    tool.start("secret-tool", {"search", "--all", "service", "cairnpost.lumenframe.oauth", "account", "Cairnpost"});
    tool.waitForFinished(10000);
    QStringList labels;
    for (const QString &line :
         QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).split('\n'))
        if (line.startsWith("label = ")) labels.append(line.mid(8));
    return labels;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL").isEmpty()) << "the service fixture is not running";
        ASSERT_EQ(standIn.control("POST", "/reset"), 200);
        await(makeSessionTokenStore()->clear());
    }
    void TearDown() override
    {
        standIn.control("POST", "/reset");
        await(makeSessionTokenStore()->clear());
    }

    // What the keyring holds, read by a store of its own.
    static std::optional<StoredSession> kept() { return await(makeSessionTokenStore()->load()); }
    // The session's writes after a refresh, an account update or a sign-out are not awaited by their
    // callers: the keyring holds the expected session once they are done.
    template <typename F> static bool keptBecomes(F holds)
    {
        return waitUntil([&] { return holds(kept()); }, 10000);
    }

    // Once it has read its store.
    std::unique_ptr<AuthSession> makeSession(std::shared_ptr<TokenStore> store)
    {
        auto session = std::make_unique<AuthSession>(
            client, std::move(store), [this] { return systemNow() + clockOffset; },
            [this](const Event &event) { events.append(event); });
        EXPECT_TRUE(waitUntil([&] { return session->isReady(); }, 10000)) << "the store was never read";
        return session;
    }

    QNetworkAccessManager nam;
    StandIn standIn{&nam};
    OAuthClient client{OAuthConfig::cairnpost(), &nam, [this] { return systemNow() + clockOffset; }};
    double clockOffset = 0;
    QList<Event> events;
};

TEST_F(EndToEnd, SignInKeepRefreshRevokeAndSignOut)
{
    auto session = makeSession(makeSessionTokenStore());
    EXPECT_FALSE(session->isSignedIn());

    // The browser's part: the authorization page, the account's password, the redirect back.
    const AuthorizationRequest request = await(session->beginSignIn());
    EXPECT_TRUE(request.url.toString().startsWith(QStringLiteral(LUMENFRAME_SERVICE_ORIGIN) + "/oauth/authorize?"));
    const QUrl callback = standIn.authorize(request.url, StandIn::proEmail(), StandIn::proPassword());
    ASSERT_EQ(callback.scheme(), "lumenframe");
    EXPECT_EQ(QUrlQuery(callback).queryItemValue("state"), request.state);

    const Account account = await(session->completeSignIn(callback, request));
    EXPECT_EQ(account.sub, "acct-pro-1");
    EXPECT_EQ(account.email, StandIn::proEmail());
    EXPECT_TRUE(account.isPro());
    EXPECT_EQ(account.planLabel(), "PRO");
    EXPECT_EQ(events, QList<Event>{Event::signedIn(account)});

    // Kept in the keyring under the application's label, and read back by a new store object.
    EXPECT_EQ(itemLabels(), QStringList{QString::fromUtf8("Lumenframe · Cairnpost sign-in")});
    const auto reloaded = kept();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->account, account);
    const QString firstAccessToken = *await(session->validAccessToken());
    EXPECT_EQ(reloaded->tokens.accessToken, firstAccessToken);
    ASSERT_TRUE(reloaded->tokens.refreshToken);
    const QString firstRefreshToken = *reloaded->tokens.refreshToken;

    auto restarted = makeSession(makeSessionTokenStore());
    EXPECT_TRUE(restarted->isSignedIn());
    EXPECT_EQ(restarted->account(), account);
    restarted.reset();

    // An hour later the token has expired: two callers at once share one refresh.
    clockOffset = 3600;
    auto first = session->validAccessToken();
    auto second = session->validAccessToken();
    const auto firstToken = await(std::move(first));
    const auto secondToken = await(std::move(second));
    ASSERT_TRUE(firstToken);
    EXPECT_EQ(firstToken, secondToken);
    EXPECT_NE(*firstToken, firstAccessToken);
    int refreshes = 0;
    for (const QJsonValue &entry : standIn.requests("POST", "/oauth/token"))
        if (entry.toObject().value("form").toObject().value("grant_type").toString() == "refresh_token") ++refreshes;
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(keptBecomes([&](const std::optional<StoredSession> &stored) {
        return stored && stored->tokens.accessToken == *firstToken && stored->account == account;
    }));

    // A change on the service's side reaches the session as an account update.
    EXPECT_EQ(await(session->refreshAccount()), account);
    EXPECT_EQ(events.size(), 1);
    ASSERT_EQ(standIn.control("POST", "/accounts/" + StandIn::proEmail(), R"({"name":"Renamed Tester"})"), 200);
    const auto renamed = await(session->refreshAccount());
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "Renamed Tester");
    EXPECT_EQ(events.last(), Event::accountUpdated(*renamed));
    EXPECT_TRUE(
        keptBecomes([&](const std::optional<StoredSession> &stored) { return stored && stored->account == renamed; }));
    const QString currentAccess = *await(session->validAccessToken());
    const QString currentRefresh = *kept()->tokens.refreshToken;

    // The refresh token was rotated: the old one is spent, and using it again ends the sign-in it
    // came from, as for a copied token.
    const AuthorizationServerMetadata metadata = await(client.discover());
    const auto spent = oauthError([&] { await(client.refresh(firstRefreshToken, metadata)); });
    ASSERT_TRUE(spent);
    EXPECT_EQ(spent->description(), "Your Cairnpost sign-in expired. Sign in again");
    EXPECT_TRUE(oauthError([&] { await(client.userInfo(currentAccess, metadata)); }));

    // Signing out forgets the session here and ends it at the service.
    await(session->signOut());
    EXPECT_EQ(events.last(), Event::signedOut(false));
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_TRUE(keptBecomes([](const std::optional<StoredSession> &stored) { return !stored; }));
    EXPECT_TRUE(itemLabels().isEmpty());
    const QJsonArray revocations = standIn.requests("POST", "/api/oauth/revoke");
    ASSERT_EQ(revocations.size(), 1);
    EXPECT_EQ(revocations[0].toObject().value("form").toObject().value("token_type_hint").toString(), "refresh_token");
    EXPECT_EQ(oauthError([&] { await(client.refresh(currentRefresh, metadata)); }),
              OAuthError(OAuthError::Kind::invalidGrant));
    const auto refused = oauthError([&] { await(client.userInfo(currentAccess, metadata)); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(), "Cairnpost didn't accept the sign-in");

    // Every request of the client carried the common headers, and a bearer token went only to user info.
    for (const QJsonValue &entry : standIn.requests()) {
        const QJsonObject record = entry.toObject();
        const QString path = record.value("path").toString();
        if (path == "/oauth/authorize") continue; // the browser's
        EXPECT_EQ(record.value("accept").toString(), "application/json") << path.toStdString();
        EXPECT_TRUE(record.value("userAgent").toString().startsWith("Lumenframe/")) << path.toStdString();
        EXPECT_EQ(record.value("authorization").toString(), path == "/api/oauth/userinfo" ? "bearer" : "none")
            << path.toStdString();
    }

    // Nothing of the sign-in is left in this process's files.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray content = file.readAll();
        for (const QString &secret : {firstAccessToken, firstRefreshToken, currentAccess, currentRefresh,
                                      request.pkce.verifier, QUrlQuery(callback).queryItemValue("code")})
            EXPECT_FALSE(content.contains(secret.toUtf8())) << "a secret in " << file.fileName().toStdString();
    }
}

TEST_F(EndToEnd, TheServicesRefusalsReachTheUserAsMessages)
{
    const AuthorizationServerMetadata metadata = await(client.discover());
    auto codeFor = [&](const AuthorizationRequest &request) {
        return request.code(standIn.authorize(request.url, StandIn::freeEmail(), StandIn::freePassword()));
    };
    auto freshRequest = [&] {
        return AuthorizationRequest::make(metadata, client.config(), PKCE::generate(), "state-1");
    };
    const QString expired = "Your Cairnpost sign-in expired. Sign in again";

    // A wrong verifier.
    const AuthorizationRequest first = freshRequest();
    const QString code = codeFor(first);
    ASSERT_FALSE(code.isEmpty());
    auto error = oauthError([&] { await(client.exchange(code, PKCE::generate().verifier, metadata)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), expired);

    // A code used twice: the first use works, the second is refused.
    const AuthorizationRequest second = freshRequest();
    const QString reused = codeFor(second);
    const TokenSet tokens = await(client.exchange(reused, second.pkce.verifier, metadata));
    error = oauthError([&] { await(client.exchange(reused, second.pkce.verifier, metadata)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), expired);

    // A code exchanged for another redirect address than it was issued to.
    const AuthorizationRequest third = freshRequest();
    const QString bound = codeFor(third);
    OAuthConfig otherRedirect = client.config();
    otherRedirect.redirectURI = QUrl("lumenframe://oauth/other");
    const OAuthClient otherClient(otherRedirect, &nam);
    error = oauthError([&] { await(otherClient.exchange(bound, third.pkce.verifier, metadata)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), expired);

    // The reuse also ended what the first use of that code was given.
    ASSERT_TRUE(tokens.refreshToken);
    error = oauthError([&] { await(client.refresh(*tokens.refreshToken, metadata)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), expired);

    // A spent refresh token: refused, and its reuse ends what the rotation gave as well.
    const AuthorizationRequest fourth = freshRequest();
    const TokenSet fresh = await(client.exchange(codeFor(fourth), fourth.pkce.verifier, metadata));
    ASSERT_TRUE(fresh.refreshToken);
    const TokenSet rotated = await(client.refresh(*fresh.refreshToken, metadata));
    EXPECT_NE(rotated.refreshToken, fresh.refreshToken);
    EXPECT_EQ(await(client.userInfo(rotated.accessToken, metadata)).sub, "acct-free-1");
    error = oauthError([&] { await(client.refresh(*fresh.refreshToken, metadata)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), expired);
    EXPECT_TRUE(oauthError([&] { await(client.userInfo(rotated.accessToken, metadata)); }));

    // A missing or wrong bearer token.
    for (const QString &bearer : {QString(), QStringLiteral("not-a-token")}) {
        error = oauthError([&] { await(client.userInfo(bearer, metadata)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), "Cairnpost didn't accept the sign-in");
    }

    // Declined in the browser.
    auto session = makeSession(std::make_shared<InMemoryTokenStore>());
    const AuthorizationRequest declined = await(session->beginSignIn());
    const QUrl callback = standIn.authorize(declined.url, StandIn::freeEmail(), StandIn::freePassword(), "deny");
    error = oauthError([&] { await(session->completeSignIn(callback, declined)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Sign-in was declined");
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(EndToEnd, AnExpiredSessionSignsOutWithTheExpiryEvent)
{
    auto session = makeSession(makeSessionTokenStore());
    const AuthorizationRequest request = await(session->beginSignIn());
    await(session->completeSignIn(standIn.authorize(request.url, StandIn::freeEmail(), StandIn::freePassword()),
                                  request));
    ASSERT_EQ(standIn.control("POST", "/revoke-all"), 200);
    clockOffset = 7200;
    EXPECT_EQ(await(session->validAccessToken()), std::nullopt);
    EXPECT_EQ(events.last(), Event::signedOut(true));
    EXPECT_TRUE(keptBecomes([](const std::optional<StoredSession> &stored) { return !stored; }));
}

TEST_F(EndToEnd, SignInWorksWhenTheServiceAdvertisesNoOptionalEndpoints)
{
    ASSERT_EQ(standIn.control("POST", "/settings", R"({"advertiseOptionalEndpoints":false})"), 200);
    auto session = makeSession(std::make_shared<InMemoryTokenStore>());
    const AuthorizationRequest request = await(session->beginSignIn());
    const Account account = await(session->completeSignIn(
        standIn.authorize(request.url, StandIn::freeEmail(), StandIn::freePassword()), request));
    EXPECT_EQ(account.sub, "acct-free-1");
    await(session->signOut());
    EXPECT_EQ(standIn.requests("POST", "/api/oauth/revoke").size(), 1);
}

TEST_F(EndToEnd, AFailingTokenEndpointKeepsTheSessionUntilItAnswersAgain)
{
    auto session = makeSession(makeSessionTokenStore());
    const AuthorizationRequest request = await(session->beginSignIn());
    const Account account = await(session->completeSignIn(
        standIn.authorize(request.url, StandIn::freeEmail(), StandIn::freePassword()), request));
    clockOffset = 3600;

    struct Case {
        QByteArray fault;
        QString message;
    } const cases[] = {
        {R"({"path":"/oauth/token","status":503,"body":{"error":"temporarily_unavailable"},"count":1})",
         "Cairnpost sign-in failed (HTTP 503, temporarily_unavailable)"},
        {R"({"path":"/oauth/token","status":500,"body":"oops","count":1})", "Cairnpost sign-in failed (HTTP 500)"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(standIn.control("POST", "/faults", c.fault), 200);
        const auto error = oauthError([&] { await(session->validAccessToken()); });
        ASSERT_TRUE(error) << c.fault.toStdString();
        EXPECT_EQ(error->description(), c.message);
        EXPECT_TRUE(session->isSignedIn());
        EXPECT_EQ(kept()->account, account);
        standIn.control("DELETE", "/faults");
    }
    EXPECT_TRUE(await(session->validAccessToken()));
    EXPECT_EQ(events, QList<Event>{Event::signedIn(account)});

    // An answer cut off after the service rotated the refresh token: offline for now, and the next
    // attempt finds the token spent, so the user is asked to sign in again.
    clockOffset += 3600;
    ASSERT_EQ(standIn.control("POST", "/faults", R"({"path":"/oauth/token","truncate":true,"count":1})"), 200);
    const auto cut = oauthError([&] { await(session->validAccessToken()); });
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->description(), "You're offline");
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(await(session->validAccessToken()), std::nullopt);
    EXPECT_EQ(events.last(), Event::signedOut(true));
    EXPECT_TRUE(keptBecomes([](const std::optional<StoredSession> &stored) { return !stored; }));
}

} // namespace

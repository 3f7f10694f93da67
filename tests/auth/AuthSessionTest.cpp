/*
 * Drives AuthSession through sign-in, renewal, account refresh and sign-out, and checks what it
 * hands out, stores, tells its owner and sends over the network. The fixture joins a session to a
 * scripted HTTP server, an in-memory token store and a clock that moves only when a test changes
 * it. Tests set the server's and store's fields to hold, refuse or drop answers, then run the
 * event loop through await or waitUntil until the coroutines have moved on. Token names carry an
 * issue number and a user, so an assertion can tell which answer a token came from.
 */
#include "Await.h"
#include "FakeService.h"
#include "HoldsLetGo.h"

#include "WorkInFlight.h"
#include "auth/AuthSession.h"
#include "network/HTTP.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using Event = AuthSession::Event;

namespace {

// Tests the condition before the deadline, so one that already holds passes whatever the limit.
// Returns false on timeout instead of failing, which leaves the message to the caller's
// ASSERT_TRUE.
bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Timers and network replies of this thread are delivered only while its events are
        // processed; sleeping alone would leave the condition as it was.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// An authorization server whose token and user-info answers the test can hold back or script.
// Tokens name the user they belong to: "A<n>-<user>" and "R<n>-<user>"; a code "C-<user>" signs
// that user in.
class FakeAuthorizationServer {
public:
    // The handlers capture this and read the fields when a request arrives, so a test can change
    // the script after the session has been made.
    FakeAuthorizationServer()
    {
        const QString origin = service.origin();
        service.on(
            "GET", "/.well-known/oauth-authorization-server",
            [this, origin](const FakeRequest &, const FakeResponder &r) {
                if (discoveryStatus != 200) return r.json(discoveryStatus, "{}");
                r.json(200, QStringLiteral(
                                R"({"issuer":"%1","authorization_endpoint":"%1/authorize","token_endpoint":"%1/token",)"
                                R"("revocation_endpoint":"%1/revoke","userinfo_endpoint":"%1/userinfo",)"
                                R"("code_challenge_methods_supported":["S256"]})")
                                .arg(origin)
                                .toUtf8());
            });
        service.on("POST", "/token", [this](const FakeRequest &request, const FakeResponder &r) {
            // Keeps the responder beside its request, so the connection stays unanswered until
            // releaseTokens. The held request is already counted by the service.
            if (holdTokens) return heldTokens.append({request, r});
            answerToken(request, r);
        });
        service.on("GET", "/userinfo", [this](const FakeRequest &request, const FakeResponder &r) {
            if (holdUserInfo) return heldUserInfo.append({request, r});
            answerUserInfo(request, r);
        });
        service.on("POST", "/revoke", [this](const FakeRequest &request, const FakeResponder &r) {
            // Recorded before the status is looked at, so a revocation answered with 500 still
            // shows up in the list.
            revoked.append(request.formValue("token"));
            r.json(revokeStatus, "{}");
        });
    }

    OAuthConfig config() const
    {
        return OAuthConfig{
            QUrl(service.origin()), "lumenframe-mac", QUrl("lumenframe://oauth/callback"), {"profile", "uploads"}};
    }

    // Takes all that follows the first dash: "R0-ada" gives "ada", and a user name with a dash of
    // its own would stay whole.
    static QString userOf(const QString &token) { return token.section('-', 1); }

    void answerToken(const FakeRequest &request, const FakeResponder &r)
    {
        // A scripted error comes before a dropped connection, and both leave before the issue
        // number moves on. The first successful answer is therefore number 1 however many failed
        // ahead of it.
        if (!tokenError.isEmpty()) return r.json(400, (R"({"error":")" + tokenError + R"("})").toUtf8());
        if (dropTokens) return r.drop();
        QString user;
        if (request.formValue("grant_type") == "authorization_code")
            user = request.formValue("code").section('-', 1);
        else
            user = userOf(request.formValue("refresh_token"));
        // One number serves both tokens of an answer: the first for ada gives A1-ada and R1-ada,
        // the next A2-ada and R2-ada. The tests read from it how many answers succeeded.
        ++issued;
        QString body = QStringLiteral(R"({"access_token":"A%1-%2","token_type":"bearer","expires_in":%3)")
                           .arg(issued)
                           .arg(user)
                           .arg(expiresIn);
        if (withRefreshToken) body += QStringLiteral(R"(,"refresh_token":"R%1-%2")").arg(issued).arg(user);
        r.json(200, (body + "}").toUtf8());
    }

    void answerUserInfo(const FakeRequest &request, const FakeResponder &r)
    {
        // Skips the seven characters of "Bearer " to reach the token itself.
        const QString token = QString::fromUtf8(request.header("Authorization")).mid(7);
        // Refuses as many requests as the counter says and then answers normally: 1 lets a retry
        // through, 2 refuses the retry as well.
        if (unauthorizedLeft > 0) {
            --unauthorizedLeft;
            return r.json(401, R"({"error":"invalid_token"})");
        }
        const QString user = userOf(token);
        // A user without an entry in names is called by the user part of the token. Passing the
        // three values to one arg call fills them in a single pass, so a percent sign in a name is
        // not taken for a placeholder.
        r.json(200, QStringLiteral(R"({"sub":"%1","name":"%2","plan":"%3"})")
                        .arg(user, names.value(user, user), plan)
                        .toUtf8());
    }

    // Answers go straight to answerToken, past the hold flag, so a release works while holdTokens
    // is still set. They are built from the fields as they stand at the release, not when the
    // request came in.
    void releaseTokens()
    {
        // The list is emptied before the first answer is sent, so a request held during the loop
        // is added to a fresh list and not to the one being walked.
        for (const auto &[request, responder] : std::exchange(heldTokens, {}))
            answerToken(request, responder);
    }
    void releaseUserInfo()
    {
        for (const auto &[request, responder] : std::exchange(heldUserInfo, {}))
            answerUserInfo(request, responder);
    }

    FakeService service;
    int discoveryStatus = 200;
    int revokeStatus = 200;
    // Seconds. Tests add the same 3600 to the clock to bring freshly issued tokens to their
    // expiry.
    int expiresIn = 3600;
    bool withRefreshToken = true;
    bool holdTokens = false, holdUserInfo = false, dropTokens = false;
    int unauthorizedLeft = 0;
    QString tokenError;
    QString plan = "free";
    QMap<QString, QString> names;
    int issued = 0;
    QList<QPair<FakeRequest, FakeResponder>> heldTokens, heldUserInfo;
    QStringList revoked;
};

// An in-memory store that can be told to fail.
class TestStore : public InMemoryTokenStore {
public:
    using InMemoryTokenStore::InMemoryTokenStore;
    // Read at each call, so a store can refuse one save and accept the next within the same
    // session.
    bool failLoad = false, failSave = false;
    QCoro::Task<std::optional<StoredSession>> load() override
    {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // reaches whoever awaits it, not the caller of load().
        if (failLoad) throw KeychainError::corrupt();
        co_return co_await InMemoryTokenStore::load();
    }
    QCoro::Task<> save(StoredSession session) override
    {
        // Thrown before the base class is reached, so the store goes on holding the session it
        // had.
        if (failSave) throw KeychainError::status(-25291);
        co_await InMemoryTokenStore::save(std::move(session));
    }
};

// A store that answers each call late, as a keyring does while it asks the user; it records the order
// in which its writes land.
class LateStore : public InMemoryTokenStore {
public:
    using InMemoryTokenStore::InMemoryTokenStore;
    std::chrono::milliseconds delay{50};
    QStringList landed;

    QCoro::Task<std::optional<StoredSession>> load() override
    {
        co_await QCoro::sleepFor(delay);
        co_return co_await InMemoryTokenStore::load();
    }
    QCoro::Task<> save(StoredSession session) override
    {
        const QString token = session.tokens.accessToken;
        // The entry is added after the wait, so landed shows the order in which writes finished,
        // not the order in which they were asked for.
        co_await QCoro::sleepFor(delay);
        landed << QStringLiteral("save ") + token;
        co_await InMemoryTokenStore::save(std::move(session));
    }
    // Slower than a save: a save asked for after it that did not wait for it would land first.
    QCoro::Task<> clear() override
    {
        // With the default delay a clear takes 200 ms against 50 ms for a save, wide enough apart
        // for an overtaking save to show in landed.
        co_await QCoro::sleepFor(delay * 4);
        landed << QStringLiteral("clear");
        co_await InMemoryTokenStore::clear();
    }
};

// Holds one server, clock and event list for the whole test, while the store and session can be
// replaced midway. The session is declared after the server, the network manager and the store, so
// it is destroyed before them.
class AuthSessionTest : public ::testing::Test {
protected:
    // Can be called again within a test for a fresh store and session. Events, the clock, the
    // server's script and its recorded requests carry over, so tests that count events clear them
    // first.
    void makeSession(std::optional<StoredSession> initial = std::nullopt)
    {
        store = std::make_shared<TestStore>(std::move(initial));
        createSession();
    }
    // Kept apart from makeSession so that a test can set failLoad on the store before a session
    // reads it.
    void createSession()
    {
        // The client and the session read the same now through this, so moving the clock changes
        // expiry for both at once.
        session = std::make_unique<AuthSession>(
            OAuthClient(server.config(), &nam, [this] { return now; }), store, [this] { return now; },
            [this](const Event &event) { events.append(event); });
    }

    // Token number 0 is never issued by the server, which starts at 1, so A0 or R0 in an assertion
    // means the session the test began with. The account equals what the server answers by
    // default, so an account refresh finds no change until a test alters plan or names.
    static StoredSession sessionOf(const QString &user, double expiresAt, bool refreshToken = true)
    {
        return StoredSession{TokenSet{"A0-" + user, refreshToken ? std::optional<QString>("R0-" + user) : std::nullopt,
                                      expiresAt, std::nullopt},
                             Account{user, std::nullopt, user, std::nullopt, "free", std::nullopt}};
    }

    // A complete browser round trip for user.
    Account signIn(const QString &user)
    {
        const AuthorizationRequest request = await(session->beginSignIn());
        return await(session->completeSignIn(callbackFor(request, "C-" + user), request));
    }
    // Echoes the request's own state, without which completeSignIn refuses the callback.
    static QUrl callbackFor(const AuthorizationRequest &request, const QString &code)
    {
        return QUrl("lumenframe://oauth/callback?code=" + code + "&state=" + request.state);
    }
    // Counts code exchanges and renewals together, including those that were held, refused or
    // dropped.
    int tokenRequests() const { return server.service.count("/token"); }

    FakeAuthorizationServer server;
    QNetworkAccessManager nam;
    // Seconds, the same scale as expiresAt. It stands still while a test waits, so a token's
    // remaining life is exact.
    double now = 1'000'000;
    std::shared_ptr<TestStore> store;
    std::unique_ptr<AuthSession> session;
    QList<Event> events;
};

TEST_F(AuthSessionTest, AStoreThatCannotBeReadStartsSignedOut)
{
    store = std::make_shared<TestStore>(sessionOf("ada", now + 3600));
    store->failLoad = true;
    createSession();
    EXPECT_FALSE(session->isSignedIn());
    // The failed read comes out as having no session, not as a KeychainError thrown at the caller.
    EXPECT_EQ(await(session->validAccessToken()), std::nullopt);
}

TEST_F(AuthSessionTest, UntilALateStoreAnswersTheSessionIsSignedOutAndItsOperationsWait)
{
    auto late = std::make_shared<LateStore>(sessionOf("ada", now + 3600));
    session = std::make_unique<AuthSession>(
        OAuthClient(server.config(), &nam, [this] { return now; }), late, [this] { return now; },
        [this](const Event &event) { events.append(event); });
    // The constructor returns while the store is still waiting, so the owner has to cope with a
    // session that is not ready yet.
    EXPECT_FALSE(session->isReady());
    EXPECT_FALSE(session->isSignedIn());
    // Asked before the read is done, answered from what it found.
    EXPECT_EQ(await(session->validAccessToken()), QStringLiteral("A0-ada"));
    EXPECT_TRUE(session->isReady());
    EXPECT_EQ(session->account()->sub, "ada");
    // Restoring a stored session is not a sign-in, so the owner is told nothing.
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(AuthSessionTest, WritesToALateStoreLandInTheOrderTheyWereAskedFor)
{
    auto late = std::make_shared<LateStore>();
    session = std::make_unique<AuthSession>(
        OAuthClient(server.config(), &nam, [this] { return now; }), late, [this] { return now; },
        [this](const Event &event) { events.append(event); });
    signIn("ada");
    // The sign-in waited for its save; the sign-out's clear is not awaited, and a refresh's save after a
    // new sign-in must not be overtaken by it either.
    QCoro::Task<> signingOut = session->signOut();
    // Starts while the clear may still be waiting. If writes were not queued, bob's 50 ms save
    // would land before the 200 ms clear, which would then wipe his session.
    signIn("bob");
    // Brings bob's tokens to their expiry, so the next call renews them and asks for the fourth
    // write.
    now += 3600;
    EXPECT_TRUE(await(session->validAccessToken()));
    ASSERT_TRUE(waitUntil([&] { return late->landed.size() == 4; }, 5000)) << late->landed.join(", ").toStdString();
    EXPECT_EQ(late->landed.value(0), "save A1-ada");
    EXPECT_EQ(late->landed.value(1), "clear");
    EXPECT_TRUE(late->landed.value(2).startsWith("save ") && late->landed.value(2).endsWith("-bob"));
    // The last write to land must be what the store holds, or an older one has overwritten it.
    EXPECT_EQ(late->landed.value(3), "save " + late->session()->tokens.accessToken);
    EXPECT_EQ(late->session()->tokens.accessToken, *await(session->validAccessToken()));
    await(std::move(signingOut));
}

TEST_F(AuthSessionTest, SignInExchangesTheCodeStoresTheSessionAndTellsTheOwner)
{
    makeSession();
    server.names["ada"] = "Ada Lovelace";
    const AuthorizationRequest request = await(session->beginSignIn());
    EXPECT_EQ(request.state.size(), 32);
    EXPECT_EQ(request.pkce.verifier.size(), 64);
    EXPECT_EQ(QUrlQuery(request.url).queryItemValue("code_challenge"), request.pkce.challenge);
    // Beginning a sign-in tells the owner nothing; the event comes only after the completion has
    // saved the session.
    EXPECT_TRUE(events.isEmpty());

    const Account account = await(session->completeSignIn(callbackFor(request, "C-ada"), request));
    EXPECT_EQ(account.name, "Ada Lovelace");
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(session->account(), account);
    EXPECT_EQ(store->saveCount(), 1);
    EXPECT_EQ(store->session()->tokens.accessToken, "A1-ada");
    EXPECT_EQ(events, QList<Event>{Event::signedIn(account)});
    // The completion exchanges the code and then asks for the user's info, so the exchange is the
    // last request but one.
    const FakeRequest exchange = server.service.requests()[server.service.requests().size() - 2];
    EXPECT_EQ(exchange.formValue("code_verifier"), request.pkce.verifier);
    EXPECT_EQ(await(session->validAccessToken()), "A1-ada");
}

TEST_F(AuthSessionTest, AFailedCallbackChangesNothing)
{
    makeSession(sessionOf("old", now + 3600));
    const AuthorizationRequest request = await(session->beginSignIn());
    // The state differs from the request's, so the callback is refused whatever its code. The
    // second attempt has the right state and fails at the server instead.
    const auto wrongState = QUrl("lumenframe://oauth/callback?code=C-eve&state=other");
    EXPECT_THROW(await(session->completeSignIn(wrongState, request)), OAuthError);
    server.tokenError = "invalid_grant";
    EXPECT_THROW(await(session->completeSignIn(callbackFor(request, "C-eve"), request)), OAuthError);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(session->account()->sub, "old");
    EXPECT_EQ(store->saveCount(), 0);
    // The old token has 3600 seconds left, so it is handed out without a renewal, which the
    // scripted token error would refuse.
    EXPECT_EQ(await(session->validAccessToken()), "A0-old");
}

TEST_F(AuthSessionTest, ASignInThatCannotBeSavedPutsThePreviousSessionBackAndRevokesTheNewTokens)
{
    for (const bool signedInBefore : {false, true}) {
        events.clear();
        makeSession(signedInBefore ? std::optional(sessionOf("old", now + 3600)) : std::nullopt);
        // Set after the session is made, so the earlier session loads normally and only the new
        // one's save is refused.
        store->failSave = true;
        const AuthorizationRequest request = await(session->beginSignIn());
        try {
            await(session->completeSignIn(callbackFor(request, "C-new"), request));
            ADD_FAILURE() << "the sign-in should fail";
        } catch (const KeychainError &error) {
            EXPECT_EQ(error, KeychainError::status(-25291));
        }
        EXPECT_TRUE(events.isEmpty());
        EXPECT_EQ(session->isSignedIn(), signedInBefore);
        EXPECT_EQ(await(session->validAccessToken()), signedInBefore ? std::optional<QString>("A0-old") : std::nullopt);
        // The revocation may reach the server after the completion has thrown, so it is polled
        // for.
        ASSERT_TRUE(waitUntil([&] { return !server.revoked.isEmpty() && server.revoked.last().endsWith("-new"); }));
        // The refresh token is the one sent for revocation, not the access token.
        EXPECT_TRUE(server.revoked.last().startsWith("R"));
    }
}

// Abandoned while the store saves it: the session is at once what it was, the new tokens are revoked,
// the completion ends with SignInAbandoned, and the save that landed is followed by a write that puts
// back what the store held.
TEST_F(AuthSessionTest, ASignInAbandonedWhileItIsSavedIsRevokedAndTheStoreGetsBackWhatItHeld)
{
    for (const bool signedInBefore : {false, true}) {
        SCOPED_TRACE(signedInBefore ? "signed in before" : "signed out before");
        events.clear();
        const std::optional<StoredSession> before =
            signedInBefore ? std::optional(sessionOf("old", now + 3600)) : std::nullopt;
        auto late = std::make_shared<LateStore>(before);
        session = std::make_unique<AuthSession>(
            OAuthClient(server.config(), &nam, [this] { return now; }), late, [this] { return now; },
            [this](const Event &event) { events.append(event); });
        const AuthorizationRequest request = await(session->beginSignIn());
        bool abandoned = false;
        // The lambda captures nothing and takes what it needs as parameters: captures would live
        // in a closure that is gone after this statement, while the coroutine runs on. The task
        // starts at once and continues without its object; the session and the flag are passed by
        // reference and must outlive it.
        [](AuthSession &s, QUrl callback, AuthorizationRequest r, bool &done) -> QCoro::Task<> {
            try {
                co_await s.completeSignIn(std::move(callback), std::move(r));
            } catch (const SignInAbandoned &) {
                done = true;
            }
        }(*session, callbackFor(request, "C-new"), request, abandoned);
        // The new session is the session's own while the store saves it.
        ASSERT_TRUE(waitUntil([&] { return session->account() && session->account()->sub == "new"; }, 5000));
        // The abandonment has to come while the save is still in its 50 ms wait; once it had
        // landed, the test would cover another case.
        ASSERT_TRUE(late->landed.isEmpty());

        session->abandonSignIn();
        // Checked without running the event loop in between, so the old state has to be back when
        // abandonSignIn returns.
        EXPECT_EQ(session->isSignedIn(), signedInBefore);
        EXPECT_EQ(session->account(), before ? before->account : std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return abandoned; }, 5000)) << "the completion did not end abandoned";
        ASSERT_TRUE(waitUntil([&] { return !server.revoked.isEmpty() && server.revoked.last().endsWith("-new"); }));
        EXPECT_TRUE(server.revoked.last().startsWith("R"));
        // A save under way is not recalled, so two writes are expected: the new session's, then
        // one that undoes it, saving A0-old or clearing the store.
        ASSERT_TRUE(waitUntil([&] { return late->landed.size() == 2; }, 5000)) << late->landed.join(", ").toStdString();
        EXPECT_TRUE(late->landed.value(0).startsWith("save A") && late->landed.value(0).endsWith("-new"));
        EXPECT_EQ(late->landed.value(1), signedInBefore ? QStringLiteral("save A0-old") : QStringLiteral("clear"));
        EXPECT_EQ(late->session(), before);
        EXPECT_TRUE(events.isEmpty());
        EXPECT_EQ(await(session->validAccessToken()), signedInBefore ? std::optional<QString>("A0-old") : std::nullopt);
    }
}

TEST_F(AuthSessionTest, RefreshesFromSixtySecondsBeforeExpiry)
{
    // With 61 seconds left the stored token is still used. One second later exactly 60 are left,
    // and that already counts as due for renewal.
    makeSession(sessionOf("ada", now + 61));
    EXPECT_EQ(await(session->validAccessToken()), "A0-ada");
    EXPECT_EQ(tokenRequests(), 0);
    now += 1;
    EXPECT_EQ(await(session->validAccessToken()), "A1-ada");
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(store->session()->tokens.refreshToken, "R1-ada");
    // The token answer names no account, so the renewal has to carry over the one it had.
    EXPECT_EQ(store->session()->account->sub, "ada");
    EXPECT_EQ(server.service.requests().last().formValue("refresh_token"), "R0-ada");
}

TEST_F(AuthSessionTest, RenewedTokensTheStoreRefusesAreToldUntilALaterSaveLands)
{
    // Ten seconds left is inside the sixty-second margin, so the first call renews.
    makeSession(sessionOf("ada", now + 10));
    store->failSave = true;
    EXPECT_EQ(await(session->validAccessToken()), "A1-ada");
    // The token is handed out without waiting for its save, so the refusal is told later and has
    // to be polled for.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); })) << "the refused save was never told";
    EXPECT_EQ(events, QList<Event>{Event::keptInStore(false)});
    EXPECT_FALSE(session->isKept());
    EXPECT_EQ(store->session()->tokens.refreshToken, "R0-ada") << "the store keeps only the spent token";
    // Still signed in with the renewed tokens for this run.
    EXPECT_EQ(await(session->validAccessToken()), "A1-ada");

    // The next renewal lands: the store holds the session again.
    store->failSave = false;
    // A1 was issued for 3600 seconds, so this brings it to its expiry and the next call renews
    // again.
    now += 3600;
    EXPECT_EQ(await(session->validAccessToken()), "A2-ada");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.last(), Event::keptInStore(true));
    EXPECT_TRUE(session->isKept());
    EXPECT_EQ(store->session()->tokens.refreshToken, "R2-ada");

    // Signed out, there is nothing left to keep.
    store->failSave = true;
    now += 3600;
    EXPECT_EQ(await(session->validAccessToken()), "A3-ada");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events.last(), Event::keptInStore(false));
    await(session->signOut());
    EXPECT_EQ(events.last(), Event::signedOut(false));
    // Signing out resets the flag without a keptInStore(true) event: signedOut stays the last one
    // told.
    EXPECT_TRUE(session->isKept());
}

TEST_F(AuthSessionTest, EveryWriteHoldsTheQuitUntilTheStoreHasAnswered)
{
    auto late = std::make_shared<LateStore>();
    // Far longer than the steps between asking for a write and checking that it is held.
    late->delay = std::chrono::milliseconds(1000);
    session = std::make_unique<AuthSession>(
        OAuthClient(server.config(), &nam, [this] { return now; }), late, [this] { return now; },
        [this](const Event &event) { events.append(event); });
    // The counter is shared by the whole process, so the test compares against its starting value
    // and not against zero.
    const int heldBefore = WorkInFlight::shared().count();
    signIn("ada");
    // The renewal's save is not awaited by anyone: the quit waits for it.
    now += 3600;
    EXPECT_EQ(await(session->validAccessToken()), "A2-ada");
    // The sign-in waited for its own save and has let go, so the one extra hold is the renewal's.
    EXPECT_EQ(WorkInFlight::shared().count(), heldBefore + 1);
    EXPECT_EQ(late->landed.size(), 1) << late->landed.join(", ").toStdString();
    EXPECT_TRUE(test::holdsLetGo(30000));
    EXPECT_EQ(late->landed.value(1), "save A2-ada");
    // So is the sign-out's removal.
    QCoro::Task<> signingOut = session->signOut();
    // The hold is taken by the signOut call itself, before its task is awaited. The clear takes
    // four delays, 4 seconds here, well within the 30 allowed.
    EXPECT_EQ(WorkInFlight::shared().count(), heldBefore + 1);
    EXPECT_TRUE(test::holdsLetGo(30000));
    EXPECT_EQ(late->landed.value(2), "clear");
    await(std::move(signingOut));
}

TEST_F(AuthSessionTest, ConcurrentCallersShareOneRefreshAndOneSave)
{
    makeSession(sessionOf("ada", now + 10));
    // Keeps the first refresh in flight, so the other two calls must join it or send a request of
    // their own, which the counts below would show.
    server.holdTokens = true;
    auto first = session->validAccessToken();
    auto second = session->validAccessToken();
    auto third = session->refreshAccount();
    ASSERT_TRUE(waitUntil([&] { return server.heldTokens.size() == 1; }));
    server.releaseTokens();
    EXPECT_EQ(await(std::move(first)), "A1-ada");
    EXPECT_EQ(await(std::move(second)), "A1-ada");
    EXPECT_EQ(await(std::move(third))->sub, "ada");
    EXPECT_EQ(tokenRequests(), 1);
    // The account that refreshAccount reads equals the stored one, so the only save is that of the
    // renewed tokens.
    EXPECT_EQ(store->saveCount(), 1);
}

TEST_F(AuthSessionTest, AFailedRefreshKeepsTheSessionAndIsNotReused)
{
    makeSession(sessionOf("ada", now));
    server.dropTokens = true;
    try {
        await(session->validAccessToken());
        ADD_FAILURE() << "the refresh should fail";
    } catch (const OAuthError &error) {
        EXPECT_EQ(error.kind(), OAuthError::Kind::offline);
    }
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_TRUE(events.isEmpty());
    server.dropTokens = false;
    // Taken after the failure, so the test does not depend on how many requests the failed refresh
    // made, only on the next call sending one more.
    const int afterFailure = tokenRequests();
    EXPECT_EQ(await(session->validAccessToken()), "A1-ada");
    EXPECT_EQ(tokenRequests(), afterFailure + 1);
}

TEST_F(AuthSessionTest, ARefusedRefreshOrNoRefreshTokenSignsOutAsExpired)
{
    for (const bool hasRefreshToken : {true, false}) {
        events.clear();
        makeSession(sessionOf("ada", now + 30, hasRefreshToken));
        server.tokenError = "invalid_grant";
        EXPECT_EQ(await(session->validAccessToken()), std::nullopt);
        // True marks a session that ended because it could not be renewed; a sign-out the user
        // asked for gives false.
        EXPECT_EQ(events, QList<Event>{Event::signedOut(true)});
        EXPECT_FALSE(session->isSignedIn());
        EXPECT_EQ(store->session(), std::nullopt);
    }
}

TEST_F(AuthSessionTest, SignOutIsLocalFirstAndNeverFails)
{
    makeSession();
    // With nobody signed in, signing out gives no event and sends no request, not even for
    // discovery.
    await(session->signOut());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(server.service.requests().isEmpty());

    // Revocation refused, and then discovery unreachable: the user is signed out either way.
    makeSession(sessionOf("ada", now + 3600));
    server.revokeStatus = 500;
    await(session->signOut());
    EXPECT_EQ(events, QList<Event>{Event::signedOut(false)});
    EXPECT_EQ(server.revoked, QStringList{"R0-ada"});

    events.clear();
    // The new session has a client of its own, so it must look up the revocation endpoint again,
    // which the 500 below prevents.
    makeSession(sessionOf("bob", now + 3600, false));
    server.discoveryStatus = 500;
    await(session->signOut());
    EXPECT_EQ(events, QList<Event>{Event::signedOut(false)});
    EXPECT_EQ(store->session(), std::nullopt);
    // Unchanged from the first sign-out: nothing was revoked for bob, and that did not stop the
    // local sign-out.
    EXPECT_EQ(server.revoked, QStringList{"R0-ada"});
}

TEST_F(AuthSessionTest, SigningOutDuringARefreshNeverHandsOutTheOldTokens)
{
    makeSession(sessionOf("ada", now));
    server.holdTokens = true;
    auto waiting = session->validAccessToken();
    ASSERT_TRUE(waitUntil([&] { return server.heldTokens.size() == 1; }));
    await(session->signOut());
    // The waiting call may end with no token or with a cancellation; both are accepted, but a
    // token for ada is not.
    std::optional<QString> token;
    try {
        token = await(std::move(waiting));
    } catch (const TransportError &error) {
        EXPECT_TRUE(error.isCancellation());
    }
    EXPECT_EQ(token, std::nullopt);
    // The answer to ada's refresh is sent only now. It must neither sign her in again nor write to
    // the store.
    server.releaseTokens();
    QCoreApplication::processEvents();
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(store->session(), std::nullopt);
    EXPECT_EQ(store->saveCount(), 0);
    EXPECT_EQ(events, QList<Event>{Event::signedOut(false)});
}

TEST_F(AuthSessionTest, ASignInDuringARefreshWinsOverTheOldRefresh)
{
    makeSession(sessionOf("ada", now));
    server.holdTokens = true;
    auto waiting = session->validAccessToken();
    ASSERT_TRUE(waitUntil([&] { return server.heldTokens.size() == 1; }));
    const AuthorizationRequest request = await(session->beginSignIn());
    // Lets bob's code exchange be answered at once, while ada's refresh stays in the held list.
    server.holdTokens = false;
    const Account bob = await(session->completeSignIn(callbackFor(request, "C-bob"), request));
    std::optional<QString> token;
    try {
        token = await(std::move(waiting));
    } catch (const TransportError &error) {
        EXPECT_TRUE(error.isCancellation());
    }
    // The waiting call may also be served from the session that replaced its own, so a token is
    // accepted if it is bob's.
    if (token) EXPECT_TRUE(token->endsWith("-bob"));
    // Ada's tokens are issued after bob's, so a session that simply took the latest answer would
    // switch back to her.
    server.releaseTokens();
    QCoreApplication::processEvents();
    EXPECT_EQ(session->account(), bob);
    EXPECT_TRUE(store->session()->tokens.accessToken.endsWith("-bob"));
}

TEST_F(AuthSessionTest, AccountRefreshSavesAndReportsOnlyChanges)
{
    makeSession(sessionOf("ada", now + 3600));
    EXPECT_EQ(await(session->refreshAccount())->sub, "ada");
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(store->saveCount(), 0);

    // The plan now differs from the stored account, so this refresh must save and report where the
    // one before did neither.
    server.plan = "pro";
    const auto updated = await(session->refreshAccount());
    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->isPro());
    EXPECT_EQ(events, QList<Event>{Event::accountUpdated(*updated)});
    EXPECT_EQ(store->saveCount(), 1);
    EXPECT_EQ(store->session()->account, updated);
}

TEST_F(AuthSessionTest, AnAccountRefreshRefusedOnceRefreshesAndRetriesOnce)
{
    makeSession(sessionOf("ada", now + 3600));
    // The first request gets a 401, the tokens are renewed, and the retry succeeds: one token
    // request and two for the user's info.
    server.unauthorizedLeft = 1;
    EXPECT_EQ(await(session->refreshAccount())->sub, "ada");
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(server.service.count("/userinfo"), 2);

    // Now the retry is refused too. The total of two token requests shows one more renewal and no
    // loop, and the refusal leaves the user signed in.
    server.unauthorizedLeft = 2;
    try {
        await(session->refreshAccount());
        ADD_FAILURE() << "the second refusal should reach the caller";
    } catch (const OAuthError &error) {
        EXPECT_EQ(error.kind(), OAuthError::Kind::unauthorized);
    }
    EXPECT_EQ(tokenRequests(), 2);
    EXPECT_TRUE(session->isSignedIn());
}

TEST_F(AuthSessionTest, ALateAccountAnswerNeverLandsInANewerSignIn)
{
    makeSession(sessionOf("ada", now + 3600));
    server.plan = "pro";
    // Holds ada's account answer across her sign-out and bob's sign-in.
    server.holdUserInfo = true;
    auto late = session->refreshAccount();
    ASSERT_TRUE(waitUntil([&] { return server.heldUserInfo.size() == 1; }));

    await(session->signOut());
    // Bob's sign-in asks for user info as well and would never finish with the hold still on.
    server.holdUserInfo = false;
    server.plan = "free";
    const Account bob = signIn("bob");
    server.releaseUserInfo();
    const auto result = await(std::move(late));
    EXPECT_NE(result, std::optional<Account>(Account{"ada", std::nullopt, "ada", std::nullopt, "pro", std::nullopt}));
    EXPECT_EQ(session->account(), bob);
    EXPECT_EQ(store->session()->account, bob);
    // No accountUpdated among the events: the late answer was not reported to the owner either.
    EXPECT_EQ(events, (QList<Event>{Event::signedOut(false), Event::signedIn(bob)}));
}

} // namespace

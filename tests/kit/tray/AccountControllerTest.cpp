// The account controller against the service stand-in over HTTPS: the browser's part is played by the
// test (the page is followed as a browser would and its callback handed back), the session is kept in
// memory.
#include "Await.h"
#include "FakeUrlOpener.h"
#include "RecordingFile.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "Wait.h"

#include "CaptureHistory.h"
#include "PayloadThreads.h"
#include "account/AccountController.h"
#include "auth/TokenStore.h"
#include "menu/MenuHeaderView.h"
#include "upload/CairnpostRecordingUploader.h"
#include "upload/CairnpostUploader.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenframe;
using namespace lumenframe::test;
using State = AccountController::State;

namespace {

class AccountControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL").isEmpty()) << "the service fixture is not running";
        ASSERT_EQ(standIn.control("POST", "/reset"), 200);
    }
    void TearDown() override
    {
        // Every task the controller started ends before it goes.
        waitUntil([&] { return !controller || controller->state().kind != State::Kind::signingIn; }, 2000);
        controller.reset();
        standIn.control("POST", "/reset");
    }

    AccountController &make(std::optional<StoredSession> stored = std::nullopt)
    {
        store = std::make_shared<InMemoryTokenStore>(stored);
        controller = std::make_unique<AccountController>(store, OAuthClient(OAuthConfig::cairnpost(), &nam), &nam,
                                                         &browser, [this] { return systemNow() + clockOffset; });
        return *controller;
    }

    // The browser's part: waits for the page to be opened, signs in on it and returns the callback.
    QUrl followPage(const QString &action = QStringLiteral("approve"))
    {
        const qsizetype before = pagesFollowed;
        EXPECT_TRUE(waitUntil([&] { return browser.opened.size() > before; }));
        if (browser.opened.size() <= before) return {};
        pagesFollowed = browser.opened.size();
        return standIn.authorize(browser.opened.last(), StandIn::freeEmail(), StandIn::freePassword(), action);
    }

    Account signInFully(AccountController &account)
    {
        account.signIn();
        EXPECT_TRUE(account.receiveCallback(followPage()));
        EXPECT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedIn; }));
        return account.account().value_or(Account{});
    }

    QNetworkAccessManager nam;
    StandIn standIn{&nam};
    FakeUrlOpener browser;
    qsizetype pagesFollowed = 0;
    double clockOffset = 0;
    std::shared_ptr<InMemoryTokenStore> store;
    std::unique_ptr<AccountController> controller;
};

TEST_F(AccountControllerTest, FirstStateComesFromTheStore)
{
    EXPECT_EQ(make().state(), State::signedOut());

    const TokenSet tokens{"access", "refresh", systemNow() + 3600, std::nullopt};
    const Account named{"acct-1", "a@example.com", "Ada", std::nullopt, "pro", false};
    EXPECT_EQ(make(StoredSession{tokens, named}).state(), State::signedIn(named));
    // Without its account: an empty one until the first account update.
    EXPECT_EQ(make(StoredSession{tokens, std::nullopt}).state(), State::signedIn(Account{}));
}

// The keychain is read once at start: the session's read gives the controller its first state too.
TEST_F(AccountControllerTest, TheStoreIsReadOnceAndAReadErrorCountsAsSignedOut)
{
    struct CountingStore : InMemoryTokenStore {
        using InMemoryTokenStore::InMemoryTokenStore;
        int loads = 0;
        bool fails = false;
        QCoro::Task<std::optional<StoredSession>> load() override
        {
            ++loads;
            if (fails) throw KeychainError::status(-25308);
            co_return co_await InMemoryTokenStore::load();
        }
    };
    const TokenSet tokens{"access", "refresh", systemNow() + 3600, std::nullopt};
    const Account named{"acct-1", "a@example.com", "Ada", std::nullopt, "pro", false};
    const struct {
        std::optional<StoredSession> stored;
        bool fails;
        State expected;
    } cases[] = {
        {std::nullopt, false, State::signedOut()},
        {StoredSession{tokens, named}, false, State::signedIn(named)},
        {StoredSession{tokens, named}, true, State::signedOut()},
    };
    for (const auto &c : cases) {
        auto counting = std::make_shared<CountingStore>(c.stored);
        counting->fails = c.fails;
        AccountController account(counting, OAuthClient(OAuthConfig::cairnpost(), &nam), &nam, &browser);
        EXPECT_EQ(account.state(), c.expected);
        EXPECT_EQ(account.session().isSignedIn(), c.expected.kind == State::Kind::signedIn);
        EXPECT_EQ(counting->loads, 1);
    }
}

TEST_F(AccountControllerTest, SignInThroughTheBrowserStoresTheSession)
{
    AccountController &account = make();
    QSignalSpy changes(&account, &AccountController::stateChanged);
    account.signIn();
    EXPECT_EQ(account.state(), State::signingIn());
    EXPECT_EQ(account.message(), std::nullopt);
    // A second sign-in while one runs changes nothing and opens no second page.
    account.signIn();
    const QUrl callback = followPage();
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(
        browser.opened[0].toString().startsWith(QStringLiteral(LUMENFRAME_SERVICE_ORIGIN) + "/oauth/authorize?"));
    ASSERT_EQ(callback.scheme(), "lumenframe");

    EXPECT_TRUE(account.receiveCallback(callback));
    ASSERT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedIn; }));
    EXPECT_EQ(account.account()->sub, "acct-free-1");
    EXPECT_EQ(account.message(), std::nullopt);
    EXPECT_FALSE(account.isWaitingForBrowser());
    EXPECT_TRUE(store->session().has_value());
    EXPECT_EQ(standIn.requests("POST", "/oauth/token").size(), 1);
    // The session's own signed-in event arrives too and changes nothing more.
    QTest::qWait(50);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(AccountControllerTest, ACallbackWithNoSignInWaitingOrArrivingTwiceIsIgnored)
{
    AccountController &account = make();
    EXPECT_FALSE(account.receiveCallback(QUrl("lumenframe://oauth/callback?code=stray&state=stray")));
    EXPECT_EQ(account.state(), State::signedOut());

    account.signIn();
    const QUrl callback = followPage();
    EXPECT_TRUE(account.receiveCallback(callback));
    // The browser delivers it again (a reload, a second launch): the code is not spent twice, so the
    // fresh session stays valid.
    EXPECT_FALSE(account.receiveCallback(callback));
    ASSERT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedIn; }));
    EXPECT_FALSE(account.receiveCallback(callback));
    QTest::qWait(100);
    EXPECT_EQ(standIn.requests("POST", "/oauth/token").size(), 1);
    EXPECT_EQ(account.state().kind, State::Kind::signedIn);
    const auto token = QCoro::waitFor(account.session().validAccessToken());
    EXPECT_TRUE(token.has_value());
}

// Another program opens a "lumenframe:" callback while the user's sign-in waits for the browser: it is
// dropped, the sign-in goes on, and the user's own callback still signs in.
TEST_F(AccountControllerTest, AForgedCallbackLeavesTheWaitingSignInWaiting)
{
    AccountController &account = make();
    account.signIn();
    const QUrl genuine = followPage();
    ASSERT_TRUE(QUrlQuery(genuine).hasQueryItem("state"));
    for (const char *forged :
         {"lumenframe://oauth/callback?code=forged&state=forged",
          "lumenframe://oauth/callback?error=access_denied&state=forged", "lumenframe://oauth/callback?code=forged"}) {
        SCOPED_TRACE(forged);
        EXPECT_FALSE(account.receiveCallback(QUrl(QString::fromLatin1(forged))));
        QTest::qWait(50);
        EXPECT_EQ(account.state(), State::signingIn());
        EXPECT_TRUE(account.isWaitingForBrowser());
        EXPECT_EQ(account.message(), std::nullopt);
    }
    EXPECT_TRUE(account.receiveCallback(genuine));
    ASSERT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedIn; }));
    EXPECT_EQ(account.message(), std::nullopt);
    // The forged codes never reached the service.
    EXPECT_EQ(standIn.requests("POST", "/oauth/token").size(), 1);
}

TEST_F(AccountControllerTest, FailedSignInsRestoreTheStateWithTheirMessage)
{
    struct Case {
        const char *name;
        bool browserStarts;
        std::function<void(AccountController &)> inTheBrowser;
        std::optional<QString> message;
        bool pageOpened = true;
    } const cases[] = {
        {"the browser cannot start", false, {}, QStringLiteral("Sign-in failed (the browser couldn't open)")},
        {"cancelled", true,
         [this](AccountController &account) {
             followPage();
             account.cancelSignIn();
         },
         std::nullopt},
        // Cancel pressed while the service is still asked how to sign in: the browser never opens.
        {"cancelled before the browser opened", true, [](AccountController &account) { account.cancelSignIn(); },
         std::nullopt, false},
        {"declined in the browser", true,
         [this](AccountController &account) { account.receiveCallback(followPage(QStringLiteral("deny"))); },
         QStringLiteral("Sign-in was declined")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountController &account = make();
        browser.opened.clear();
        pagesFollowed = 0;
        browser.opens = c.browserStarts;
        account.signIn();
        if (c.inTheBrowser) c.inTheBrowser(account);
        ASSERT_TRUE(waitUntil([&] { return account.state().kind != State::Kind::signingIn; }, 60000));
        EXPECT_EQ(account.state(), State::signedOut());
        EXPECT_EQ(account.message(), c.message);
        EXPECT_FALSE(account.isWaitingForBrowser());
        EXPECT_FALSE(store->session().has_value());
        if (!c.pageOpened) EXPECT_TRUE(browser.opened.isEmpty()) << "the browser opened";
    }
}

TEST_F(AccountControllerTest, ASignOutDuringASignInThatFailsStaysSignedOut)
{
    AccountController &account = make();
    const Account first = signInFully(account);
    ASSERT_EQ(account.state(), State::signedIn(first));

    // Signing in again while signed in (as the recording panel may), then signing out meanwhile.
    account.signIn();
    followPage();
    account.signOut();
    EXPECT_EQ(account.state(), State::signedOut());
    account.cancelSignIn();
    QTest::qWait(100);
    // The earlier account must not come back: its session is gone.
    EXPECT_EQ(account.state(), State::signedOut());
    EXPECT_FALSE(store->session().has_value());
    EXPECT_EQ(QCoro::waitFor(account.session().validAccessToken()), std::nullopt);
}

TEST_F(AccountControllerTest, ASignOutDuringASignInThatSucceedsEndsSignedIn)
{
    AccountController &account = make();
    account.signIn();
    const QUrl callback = followPage();
    account.signOut();
    EXPECT_EQ(account.state(), State::signedOut());
    account.receiveCallback(callback);
    ASSERT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedIn; }));
    EXPECT_TRUE(store->session().has_value());
}

TEST_F(AccountControllerTest, SignOutEndsTheSessionAtTheService)
{
    AccountController &account = make();
    signInFully(account);
    account.signOut();
    EXPECT_EQ(account.state(), State::signedOut());
    ASSERT_TRUE(waitUntil([&] { return standIn.requests("POST", "/api/oauth/revoke").size() == 1; }));
    EXPECT_FALSE(store->session().has_value());
    QTest::qWait(50);
    EXPECT_EQ(account.state(), State::signedOut());
    EXPECT_EQ(account.message(), std::nullopt);
}

TEST_F(AccountControllerTest, AnExpiredSessionSignsOutWithTheExpiryMessage)
{
    AccountController &account = make();
    signInFully(account);
    ASSERT_EQ(standIn.control("POST", "/revoke-all"), 200);
    clockOffset = 7200;
    account.refreshAccount(true);
    ASSERT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedOut; }));
    EXPECT_EQ(account.message(),
              QStringLiteral("Your Cairnpost sign-in expired. Sign in again to keep uploads in your account"));
}

TEST_F(AccountControllerTest, RefreshIsThrottledUnlessForced)
{
    AccountController &account = make();
    account.refreshAccount(false);
    account.refreshAccount(true);
    QTest::qWait(50);
    EXPECT_EQ(standIn.requests("GET", "/api/oauth/userinfo").size(), 0) << "nothing while signed out";

    signInFully(account);
    const auto userInfos = [&] { return standIn.requests("GET", "/api/oauth/userinfo").size(); };
    const qsizetype afterSignIn = userInfos();
    account.refreshAccount(false);
    ASSERT_TRUE(waitUntil([&] { return userInfos() == afterSignIn + 1; }));
    clockOffset = 299;
    account.refreshAccount(false);
    account.refreshAccount(true);
    ASSERT_TRUE(waitUntil([&] { return userInfos() == afterSignIn + 2; }));
    clockOffset = 299 + 300;
    account.refreshAccount(false);
    ASSERT_TRUE(waitUntil([&] { return userInfos() == afterSignIn + 3; }));
    // A clock set back: the last refresh lies ahead, which counts as recent.
    clockOffset = -1000;
    account.refreshAccount(false);
    QTest::qWait(100);
    EXPECT_EQ(userInfos(), afterSignIn + 3);
}

TEST_F(AccountControllerTest, AnAccountChangedAtTheServiceArrivesAsAnUpdate)
{
    AccountController &account = make();
    signInFully(account);
    ASSERT_EQ(standIn.control("POST", "/accounts/" + StandIn::freeEmail(), R"({"name":"Renamed Tester"})"), 200);
    account.refreshAccount(true);
    const bool renamed = waitUntil([&] { return account.account() && account.account()->name == "Renamed Tester"; });
    // The stand-in keeps its accounts across resets.
    standIn.control("POST", "/accounts/" + StandIn::freeEmail(), R"({"name":"Free Tester"})");
    EXPECT_TRUE(renamed);
}

// An upload, of a recording or of an image, is the first to hear that the service no longer takes the
// session: the session asks again, and when the service refuses its renewal too, the account is signed out
// before the upload reports its failure, so the tray and the settings agree with the panel.
TEST_F(AccountControllerTest, AnUploadTheServiceRefusesChecksTheSessionAndEveryViewFollows)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(4096, 'x'));
    file.flush();
    const RecordingOutput recording = recordingAt(file.fileName(), 640, 360, 2.5);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(&buffer, "PNG");
    }
    PayloadThreads preparing(QStringLiteral("upload-preparing"), 1);
    // Each upload's own report of the refusal; true when it made it.
    const struct {
        const char *name;
        std::function<bool(AccountController &)> refused;
    } uploads[] = {
        {"a recording",
         [&](AccountController &account) {
             const std::unique_ptr<CairnpostRecordingUploader> uploader = account.makeRecordingUploader();
             const auto error = runTask(uploader->upload(recording, [](double) {})).errorAs<RecordingUploadError>();
             return error && error->kind() == RecordingUploadError::Kind::signInRequired;
         }},
        {"an image",
         [&](AccountController &account) {
             const std::unique_ptr<Uploader> uploader = account.makeUploader(preparing);
             const auto error =
                 runTask(uploader->upload(png, QStringLiteral("capture.png"), [](double) {})).errorAs<UploadError>();
             return error && error->kind() == UploadError::Kind::rejected &&
                    error->text() == QStringLiteral("Your Cairnpost sign-in is no longer valid");
         }},
    };
    const struct {
        const char *forgets;
        bool signedInAfter;
    } cases[] = {
        // Every sign-in ended at the service: the renewal is refused too.
        {"/revoke-all", false},
        // Only the access token went stale: the renewal is taken, and the session stays.
        {"/expire-access-tokens", true},
    };
    for (const auto &u : uploads) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(u.name) + ", " + c.forgets);
            AccountController &account = make();
            signInFully(account);
            ASSERT_EQ(standIn.control("POST", c.forgets), 200);

            EXPECT_TRUE(u.refused(account));
            // Already when the upload says so.
            EXPECT_EQ(account.session().isSignedIn(), c.signedInAfter);
            QCoreApplication::processEvents();
            if (c.signedInAfter) {
                EXPECT_EQ(account.state().kind, State::Kind::signedIn);
                EXPECT_EQ(account.message(), std::nullopt);
            } else {
                EXPECT_EQ(account.state(), State::signedOut());
                EXPECT_EQ(MenuHeaderView::accountText(account.state(), account.wait()),
                          QStringLiteral("Signed out · anonymous uploads"));
                EXPECT_EQ(account.message(), QString::fromUtf8(AccountController::expiredMessage));
            }
            controller.reset();
            standIn.control("POST", "/reset");
        }
    }
}

TEST_F(AccountControllerTest, APreviewControllerStaysAtItsState)
{
    const Account who{"acct-2", std::nullopt, "Preview", std::nullopt, "free", std::nullopt};
    AccountController preview(State::signedIn(who));
    EXPECT_EQ(preview.state(), State::signedIn(who));
    preview.refreshAccount(true);
    QTest::qWait(20);
    EXPECT_EQ(preview.state(), State::signedIn(who));
}

} // namespace

// What the keyring holds of the sign-in, against the test Secret Service on a private bus and the
// service stand-in over HTTPS, whose refresh tokens are rotated (a spent one that comes back ends the
// whole sign-in): renewed tokens are kept before a quit ends the process, tokens the keyring refused are
// told in Settings and the tray header, a sign-out while the keyring keeps a sign-in has the last word,
// and a sign-in that finishes while the launch's read is still held is not undone by that read.
#include "AccountSettingsPage.h"
#include "FakeUrlOpener.h"
#include "HoldsLetGo.h"
#include "KeyringAccounts.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "TestKeyring.h"
#include "Wait.h"

#include "Keychain.h"
#include "WorkInFlight.h"
#include "account/AccountController.h"
#include "auth/TokenStore.h"
#include "menu/MenuHeaderView.h"
#include "theme/HUDLabel.h"
#include "theme/HUDTextLine.h"
#include "theme/Theme.h"
#include "windows/settings/AccountRow.h"
#include "windows/settings/SettingsView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace lumenframe;
using namespace lumenframe::test;
using namespace std::chrono_literals;
using State = AccountController::State;
using Wait = AccountController::Wait;

namespace {

// Several keyring calls in a row, each answered late, on a machine that may be busy.
constexpr int keyringTimeoutMs = 60000;

class AccountKeyringWrites : public KeyringAccounts {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL").isEmpty()) << "the service fixture is not running";
        ASSERT_EQ(standIn.control("POST", "/reset"), 200);
    }

    void TearDown() override
    {
        // Every keyring write the sessions asked for ends before the keyring goes.
        test::holdsLetGo(keyringTimeoutMs);
        accounts.clear();
        standIn.control("POST", "/reset");
    }

    void startKeyring(TestKeyring::Options options)
    {
        const QString failure = keyring.start(options);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    void signInAndKeep(AccountController &account)
    {
        ASSERT_TRUE(waitUntil([&] { return account.wait() == Wait::none; }, keyringTimeoutMs));
        signInThroughTheBrowser(account);
        ASSERT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedIn; }, keyringTimeoutMs))
            << account.message().value_or(QStringLiteral("no message")).toStdString();
    }

    qsizetype tokenRequests()
    {
        return standIn.requests(QStringLiteral("POST"), QStringLiteral("/oauth/token")).size();
    }
};

// The tray header's view of the account, rendered as the menu shows it.
QString headerShot(AccountController &account, const QString &name)
{
    MenuHeaderView view(true, std::nullopt, account.state(), account.wait(), account.isKept());
    view.layout()->activate();
    QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(HUD::raised());
    view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    QDir().mkpath(outputDir());
    EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/") + name));
    QStringList lines;
    for (const char *line : {"account", "kept"}) {
        const QString name = QString::fromLatin1(line);
        QWidget *widget = view.findChild<QWidget *>(name);
        if (!widget) continue;
        // The signed-in name is a line cut to the header's width; the other rows are labels.
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *cutLine = qobject_cast<HUDTextLine *>(widget))
            text = cutLine->text();
        else if (auto *hudLabel = qobject_cast<HUDLabel *>(widget))
            text = hudLabel->text();
        EXPECT_GE(widget->width(), widget->sizeHint().width()) << text.toStdString() << " is cut";
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

TEST_F(AccountKeyringWrites, AQuitWaitsForRenewedTokensToBeKeptAndTheNextLaunchStaysSignedIn)
{
    startKeyring({.delayMs = 1500});
    AccountController &first = launch();
    signInAndKeep(first);
    const Account signedIn = *first.account();

    // An hour later the access token needs renewing: the service rotates the refresh token, and the
    // new one is written to the keyring, which holds the write until the quit below has begun.
    ASSERT_TRUE(keyring.holdWrites());
    clockOffset = 3600;
    const qsizetype refreshes = tokenRequests();
    const qsizetype searches = keyring.count(TestKeyring::searchItems);
    const qsizetype secretsSet = keyring.count(TestKeyring::setSecret);
    first.refreshAccount(true);
    ASSERT_TRUE(waitUntil([&] { return keyring.count(TestKeyring::searchItems) > searches; }, keyringTimeoutMs))
        << "the renewed tokens were never written";
    ASSERT_GT(tokenRequests(), refreshes) << "no refresh reached the service";

    // The user quits now: the quit waits for what is held, as the application's quit does, while the
    // keyring takes the write.
    QTimer::singleShot(0, [&] { EXPECT_TRUE(keyring.releaseWrites()); });
    EXPECT_TRUE(test::holdsLetGo(keyringTimeoutMs));
    EXPECT_GT(keyring.count(TestKeyring::setSecret), secretsSet)
        << "the quit did not wait for the renewed tokens: the keyring keeps a spent refresh token";
    EXPECT_TRUE(first.isKept());
    accounts.clear();

    // The next launch renews with what the keyring kept, and the service honours it.
    AccountController &second = launch();
    ASSERT_TRUE(waitUntil([&] { return second.wait() == Wait::none; }, keyringTimeoutMs));
    ASSERT_EQ(second.state(), State::signedIn(signedIn));
    clockOffset = 7200;
    const qsizetype before = tokenRequests();
    const auto userInfos = [&] {
        return standIn.requests(QStringLiteral("GET"), QStringLiteral("/api/oauth/userinfo")).size();
    };
    const qsizetype userInfosBefore = userInfos();
    // A renewal, then user info with the renewed token; a spent refresh token would end the sign-in instead.
    second.refreshAccount(true);
    ASSERT_TRUE(waitUntil([&] { return userInfos() > userInfosBefore || second.state().kind != State::Kind::signedIn; },
                          keyringTimeoutMs));
    EXPECT_GT(tokenRequests(), before);
    EXPECT_EQ(second.state(), State::signedIn(signedIn));
    EXPECT_EQ(second.message(), std::nullopt);
}

TEST_F(AccountKeyringWrites, RenewedTokensTheLockedKeyringRefusedAreToldInSettingsAndTheTrayHeader)
{
    startKeyring({.delayMs = 200});
    AccountController &account = launch();
    signInAndKeep(account);
    const Account signedIn = *account.account();
    AccountSettingsPage settingsPage(account);
    SettingsView &page = settingsPage.page;
    auto *row = page.findChild<AccountRow *>();
    ASSERT_TRUE(row);
    EXPECT_TRUE(account.isKept());
    EXPECT_EQ(row->texts().value(1), AccountRow::uploadsLine(signedIn.email));

    // The keyring locks itself; an hour later the tokens are renewed and the keyring refuses them.
    ASSERT_TRUE(keyring.lock());
    clockOffset = 3600;
    account.refreshAccount(true);
    ASSERT_TRUE(waitUntil([&] { return !account.isKept(); }, keyringTimeoutMs))
        << "the refused write was never told: " << keyring.calls().join(QLatin1Char(' ')).toStdString();
    // Still signed in for this run: the tokens in memory are good.
    EXPECT_EQ(account.state(), State::signedIn(signedIn));
    EXPECT_EQ(account.message(), QString::fromUtf8(AccountController::notKeptMessage));
    EXPECT_EQ(row->texts(), (QStringList{signedIn.displayName(), AccountRow::notKeptLine()}));
    EXPECT_EQ(headerShot(account, QStringLiteral("tray-header-not-kept.png")),
              signedIn.displayName() + QLatin1Char('\n') + MenuHeaderView::notKeptText());
    EXPECT_TRUE(MenuHeaderView::plainText(true, account.state(), account.wait(), account.isKept())
                    .endsWith(MenuHeaderView::notKeptText()));
    page.followAccount();
    QTest::qWait(200);
    EXPECT_TRUE(page.grab().save(outputDir() + QStringLiteral("/settings-not-kept.png")));

    // Signing out says nothing more about it.
    account.signOut();
    EXPECT_TRUE(account.isKept());
    EXPECT_EQ(account.message(), std::nullopt);
    EXPECT_EQ(row->texts().value(0), QStringLiteral("Not signed in"));
}

TEST_F(AccountKeyringWrites, ASignOutWhileTheKeyringKeepsASignInHasTheLastWord)
{
    startKeyring({.delayMs = 1500});
    AccountController &account = launch();
    ASSERT_TRUE(waitUntil([&] { return account.wait() == Wait::none; }, keyringTimeoutMs));
    AccountSettingsPage settingsPage(account);
    auto *row = settingsPage.page.findChild<AccountRow *>();
    ASSERT_TRUE(row);

    signInThroughTheBrowser(account);
    ASSERT_TRUE(waitUntil([&] { return account.wait() == Wait::savingToKeyring; }, keyringTimeoutMs))
        << "the sign-in was never seen waiting for the keyring";
    const qsizetype revoked = standIn.requests(QStringLiteral("POST"), QStringLiteral("/api/oauth/revoke")).size();
    account.signOut();
    // The sign-in's save lands, then the sign-out's removal: by then the sign-in has said its last.
    ASSERT_TRUE(waitUntil([&] { return keyring.count(TestKeyring::deleteItem) > 0; }, keyringTimeoutMs))
        << keyring.calls().join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(keyring.count(TestKeyring::createItem), 0) << "the sign-in's save never reached the keyring";
    ASSERT_TRUE(waitUntil(
        [&] { return standIn.requests(QStringLiteral("POST"), QStringLiteral("/api/oauth/revoke")).size() > revoked; },
        keyringTimeoutMs))
        << "the signed-out session was not ended at the service";

    EXPECT_EQ(account.state(), State::signedOut());
    EXPECT_FALSE(account.session().isSignedIn());
    EXPECT_EQ(account.message(), std::nullopt);
    EXPECT_EQ(headerShot(account, QStringLiteral("tray-header-signed-out-during-save.png")),
              QStringLiteral("Signed out · anonymous uploads"));
    EXPECT_EQ(row->texts().value(0), QStringLiteral("Not signed in"));

    // Nothing is left in the keyring for the next launch.
    accounts.clear();
    AccountController &next = launch();
    ASSERT_TRUE(waitUntil([&] { return next.wait() == Wait::none; }, keyringTimeoutMs));
    EXPECT_EQ(next.state(), State::signedOut());
}

// Cancel is offered while the sign-in finishes, until the keyring has taken it: a click puts the row back
// to signed out at once, whatever the service or the keyring are still doing, the sign-in's tokens are
// revoked at the service, and nothing of it is left in the keyring for the next launch.
TEST_F(AccountKeyringWrites, CancelWhileTheSignInFinishesKeepsNothingAndEndsItAtTheService)
{
    enum class Hold { account, keyring };
    const struct {
        const char *name;
        Hold hold;
        Wait wait;
        const char *screenshot;
    } cases[] = {
        {"while the account is fetched", Hold::account, Wait::finishing, "settings-cancel-finishing"},
        {"while the keyring saves it", Hold::keyring, Wait::savingToKeyring, "settings-cancel-saving"},
    };
    startKeyring({.delayMs = 200});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(standIn.control("POST", "/reset"), 200);
        AccountController &account = launch();
        ASSERT_TRUE(waitUntil([&] { return account.wait() == Wait::none; }, keyringTimeoutMs));
        auto settingsPage = std::make_unique<AccountSettingsPage>(account);
        SettingsView &page = settingsPage->page;
        auto *row = page.findChild<AccountRow *>();
        ASSERT_TRUE(row);
        const qsizetype created = keyring.count(TestKeyring::createItem);
        const qsizetype deleted = keyring.count(TestKeyring::deleteItem);
        const auto revokes = [&] {
            return standIn.requests(QStringLiteral("POST"), QStringLiteral("/api/oauth/revoke"));
        };
        const qsizetype revokedBefore = revokes().size();

        // Once the tokens are issued, the service answers the account's request late (long enough for a
        // busy machine to see it waiting), or the keyring holds the save, as while its prompt is up.
        if (c.hold == Hold::account)
            ASSERT_EQ(
                standIn.control("POST", "/faults",
                                R"({"path": "/api/oauth/userinfo", "method": "GET", "delayMs": 8000, "count": 1})"),
                200);
        else
            ASSERT_TRUE(keyring.holdWrites());
        const qsizetype issued = tokenRequests();
        signInThroughTheBrowser(account);
        ASSERT_TRUE(waitUntil([&] { return tokenRequests() > issued && account.wait() == c.wait; }, keyringTimeoutMs));
        ASSERT_TRUE(row->button());
        ASSERT_EQ(row->button()->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(row->button(), Qt::LeftButton);

        EXPECT_EQ(account.state(), State::signedOut()) << "the Cancel did nothing";
        EXPECT_EQ(account.wait(), Wait::none);
        EXPECT_FALSE(account.session().isSignedIn());
        EXPECT_EQ(account.message(), std::nullopt);
        EXPECT_EQ(row->texts().value(0), QStringLiteral("Not signed in"));
        EXPECT_EQ(headerShot(account, QString::fromLatin1(c.screenshot).replace("settings", "tray-header") + ".png"),
                  QStringLiteral("Signed out · anonymous uploads"));
        page.followAccount();
        EXPECT_TRUE(waitUntil([&] { return settingsPage->showsWhole(QStringLiteral("Not signed in")); }, 10000));
        EXPECT_TRUE(page.grab().save(outputDir() + QStringLiteral("/") + QLatin1String(c.screenshot) + ".png"));

        if (c.hold == Hold::keyring) ASSERT_TRUE(keyring.releaseWrites());
        ASSERT_TRUE(waitUntil([&] { return revokes().size() > revokedBefore; }, keyringTimeoutMs))
            << "the cancelled sign-in was not ended at the service";
        const QJsonObject revoke = revokes().last().toObject();
        EXPECT_EQ(revoke["form"].toObject().value("token_type_hint").toString(), QStringLiteral("refresh_token"));
        EXPECT_EQ(revoke["status"].toInt(), 200);
        EXPECT_TRUE(test::holdsLetGo(keyringTimeoutMs));
        if (c.hold == Hold::keyring) {
            // The save had reached the keyring: it is taken out again.
            EXPECT_GT(keyring.count(TestKeyring::createItem), created);
            EXPECT_TRUE(waitUntil([&] { return keyring.count(TestKeyring::deleteItem) > deleted; }, keyringTimeoutMs))
                << keyring.calls().join(QLatin1Char(' ')).toStdString();
        } else {
            EXPECT_EQ(keyring.count(TestKeyring::createItem), created) << "the cancelled sign-in was saved";
        }
        EXPECT_EQ(account.state(), State::signedOut());
        EXPECT_FALSE(account.session().isSignedIn());

        // Nothing is left for the next launch.
        settingsPage.reset();
        accounts.clear();
        AccountController &next = launch();
        ASSERT_TRUE(waitUntil([&] { return next.wait() == Wait::none; }, keyringTimeoutMs));
        EXPECT_EQ(next.state(), State::signedOut());
        accounts.clear();
    }
}

// The menu asks for a refresh as it opens, which at launch can come while the keyring is still being read
// (its unlock prompt up): the refresh is carried out once the read answers, so an account changed at the
// service since the last run shows at once, not minutes later.
TEST_F(AccountKeyringWrites, ARefreshAskedWhileTheLaunchReadIsHeldIsCarriedOutOnceItAnswers)
{
    startKeyring({.delayMs = 200});
    // An account of this test's own, so that renaming it changes no other test's account.
    const QString email = QStringLiteral("refresh-%1@lumenframe.test").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("refresh-password");
    ASSERT_EQ(
        standIn.control(
            "POST", "/accounts",
            QJsonDocument(
                QJsonObject{{"email", email}, {"password", password}, {"plan", "free"}, {"name", "Before Rename"}})
                .toJson()),
        201);
    AccountController &first = launch();
    ASSERT_TRUE(waitUntil([&] { return first.wait() == Wait::none; }, keyringTimeoutMs));
    first.signIn();
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    ASSERT_TRUE(first.receiveCallback(standIn.authorize(browser.opened.last(), email, password, "approve")));
    ASSERT_TRUE(waitUntil([&] { return first.state().kind == State::Kind::signedIn; }, keyringTimeoutMs))
        << first.message().value_or(QStringLiteral("no message")).toStdString();
    ASSERT_EQ(first.account()->displayName(), QStringLiteral("Before Rename"));
    EXPECT_TRUE(test::holdsLetGo(keyringTimeoutMs));
    accounts.clear();

    // Renamed at the service between two runs; the next launch's read is held, and the menu opens.
    ASSERT_EQ(standIn.control("POST", "/accounts/" + email, R"({"name": "After Rename"})"), 200);
    ASSERT_TRUE(keyring.holdReads());
    AccountController &next = launch();
    ASSERT_EQ(next.wait(), Wait::readingKeyring);
    next.refreshAccount(false);
    ASSERT_TRUE(keyring.releaseReads());
    ASSERT_TRUE(waitUntil([&] { return next.wait() == Wait::none; }, keyringTimeoutMs));
    ASSERT_EQ(next.state().kind, State::Kind::signedIn);
    EXPECT_TRUE(
        waitUntil([&] { return next.account()->displayName() == QStringLiteral("After Rename"); }, keyringTimeoutMs))
        << "the refresh asked during the read was dropped: the account still shows "
        << next.account()->displayName().toStdString();
}

TEST_F(AccountKeyringWrites, ASignInThatFinishesBeforeTheLaunchReadAnswersIsNotUndoneByIt)
{
    startKeyring({.delayMs = 200, .holdReads = true});
    // An earlier sign-in is in the keyring; the launch's read of it is held until the test lets it go.
    const Account earlier{QStringLiteral("acct-earlier"),
                          QStringLiteral("earlier@lumenframe.test"),
                          QStringLiteral("Earlier Account"),
                          std::nullopt,
                          QStringLiteral("free"),
                          std::nullopt};
    {
        auto store = makeSessionTokenStore();
        bool saved = false;
        [](std::shared_ptr<TokenStore> s, StoredSession session,
           bool &done) -> QCoro::Task<> {
            co_await s->save(std::move(session));
            done = true;
        }(store,
                       StoredSession{TokenSet{QStringLiteral("earlier-access"), QStringLiteral("earlier-refresh"),
                                              systemNow() + 3600, std::nullopt},
                                     earlier},
                       saved);
        ASSERT_TRUE(waitUntil([&] { return saved; }, keyringTimeoutMs)) << "the earlier sign-in was not written";
    }

    AccountController &account = launch();
    ASSERT_EQ(account.wait(), Wait::readingKeyring);

    // The sign-in's last request to the service is answered while the read is still held.
    bool userInfoAnswered = false;
    QObject::connect(&nam, &QNetworkAccessManager::finished, [&](QNetworkReply *reply) {
        if (reply->url().path() == QLatin1String("/api/oauth/userinfo")) userInfoAnswered = true;
    });
    account.signIn();
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    ASSERT_TRUE(account.receiveCallback(
        standIn.authorize(browser.opened.last(), StandIn::freeEmail(), StandIn::freePassword(), "approve")));
    ASSERT_TRUE(waitUntil([&] { return userInfoAnswered; }, keyringTimeoutMs));
    ASSERT_FALSE(account.session().isReady()) << "the launch's read was answered before the sign-in finished";

    ASSERT_TRUE(keyring.releaseReads());
    ASSERT_TRUE(waitUntil(
        [&] {
            return account.session().isReady() && account.state().kind != State::Kind::signingIn &&
                   keyring.count(TestKeyring::setSecret) > 0;
        },
        keyringTimeoutMs))
        << keyring.calls().join(QLatin1Char(' ')).toStdString();

    // The new sign-in stands everywhere: in the views, in the session that hands out tokens, and in the
    // keyring for the next launch.
    ASSERT_EQ(account.state().kind, State::Kind::signedIn) << account.message().value_or(QString()).toStdString();
    const Account signedIn = *account.account();
    EXPECT_EQ(signedIn.email, StandIn::freeEmail());
    EXPECT_EQ(account.session().account(), signedIn) << "the launch's read put the earlier sign-in back";
    EXPECT_TRUE(account.isKept());
    accounts.clear();
    AccountController &next = launch();
    ASSERT_TRUE(waitUntil([&] { return next.wait() == Wait::none; }, keyringTimeoutMs));
    EXPECT_EQ(next.state(), State::signedIn(signedIn));
}

} // namespace

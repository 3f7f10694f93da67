// The account against a keyring that answers every call 3 s late, as one does while its unlock or
// "choose a password for the new keyring" prompt is up: a Secret Service of the test's own on a private
// session bus, with the service stand-in over HTTPS for the sign-in and the refresh. The interface
// thread keeps answering through the launch's read, a sign-in's save and a refresh's save, and the tray
// header and the settings row say what the account waits for.
#include "AccountSettingsPage.h"
#include "FakeUrlOpener.h"
#include "KeyringAccounts.h"
#include "StallMeter.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "TestKeyring.h"
#include "Wait.h"

#include "Keychain.h"
#include "account/AccountController.h"
#include "menu/MenuHeaderView.h"
#include "theme/HUDLabel.h"
#include "theme/Theme.h"
#include "windows/settings/AccountRow.h"
#include "windows/settings/SettingsView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using State = AccountController::State;
using Wait = AccountController::Wait;

namespace {

class KeyringThatAnswersLate : public KeyringAccounts {
protected:
    static constexpr int keyringDelayMs = 3000;
    // Several keyring calls in a row, each answered late.
    static constexpr int keyringTimeoutMs = 60000;

    void SetUp() override
    {
        ASSERT_FALSE(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL").isEmpty()) << "the service fixture is not running";
        const QString failure = keyring.start({.delayMs = keyringDelayMs});
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_EQ(standIn.control("POST", "/reset"), 200);
    }

    void TearDown() override
    {
        accounts.clear();
        standIn.control("POST", "/reset");
    }

    // The keyring calls answered so far, one "Interface.Member" each.
    QStringList keyringCalls() const { return keyring.calls(); }
};

TEST_F(KeyringThatAnswersLate, TheInterfaceThreadKeepsAnsweringThroughLaunchSignInAndARefresh)
{
    StallMeter meter;

    meter.phase("launch with nothing kept");
    AccountController &first = launch();
    EXPECT_EQ(first.wait(), Wait::readingKeyring);
    ASSERT_TRUE(waitUntil([&] { return first.wait() == Wait::none; }, keyringTimeoutMs));
    EXPECT_EQ(first.state(), State::signedOut());

    meter.phase("sign-in");
    signInThroughTheBrowser(first);
    EXPECT_TRUE(waitUntil([&] { return first.wait() == Wait::savingToKeyring; }, keyringTimeoutMs))
        << "the sign-in was never seen waiting for the keyring";
    ASSERT_TRUE(waitUntil([&] { return first.state().kind == State::Kind::signedIn; }, keyringTimeoutMs))
        << first.message().value_or(QStringLiteral("no message")).toStdString();
    const Account signedIn = *first.account();

    // An hour later the access token needs renewing: the refresh saves the new tokens.
    meter.phase("refresh");
    clockOffset = 3600;
    const qsizetype secretsSet = keyringCalls().count(QStringLiteral("org.freedesktop.Secret.Item.SetSecret"));
    first.refreshAccount(true);
    ASSERT_TRUE(waitUntil(
        [&] { return keyringCalls().count(QStringLiteral("org.freedesktop.Secret.Item.SetSecret")) > secretsSet; },
        keyringTimeoutMs))
        << "the refreshed tokens were never saved: " << keyringCalls().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(first.state(), State::signedIn(signedIn));

    meter.phase("launch with the sign-in kept");
    AccountController &second = launch();
    EXPECT_EQ(second.wait(), Wait::readingKeyring);
    ASSERT_TRUE(waitUntil([&] { return second.state().kind == State::Kind::signedIn; }, keyringTimeoutMs));
    EXPECT_EQ(second.account(), signedIn);
    EXPECT_EQ(second.wait(), Wait::none);

    const qint64 longest = meter.longestMs();
    qInfo("The interface thread's longest stall: %lld ms, during %s", longest, meter.longestDuring().c_str());
    // A keyring call made on the interface thread holds it for a whole answer; half of one is far above
    // anything a busy machine adds once its waits for a processor are taken out.
    EXPECT_LT(longest, keyringDelayMs / 2)
        << "the interface thread waited for the keyring during: " << meter.longestDuring();
}

TEST_F(KeyringThatAnswersLate, TheTrayHeaderAndTheSettingsRowSayWhatTheKeyringIsDoing)
{
    QDir().mkpath(outputDir());
    const auto headerShot = [&](AccountController &account, const QString &name) {
        MenuHeaderView view(true, std::nullopt, account.state(), account.wait());
        view.layout()->activate();
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(HUD::raised());
        view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/") + name));
        auto *label = view.findChild<HUDLabel *>(QStringLiteral("account"));
        EXPECT_TRUE(label && label->width() >= label->sizeHint().width()) << "the account line is cut";
        return MenuHeaderView::accountText(account.state(), account.wait());
    };

    // Every line the header can show for a wait fits its row.
    const struct {
        State state;
        Wait wait;
    } waits[] = {{State::signedOut(), Wait::readingKeyring},
                 {State::signingIn(), Wait::browser},
                 {State::signingIn(), Wait::finishing},
                 {State::signingIn(), Wait::savingToKeyring}};
    for (const auto &w : waits) {
        MenuHeaderView view(true, std::nullopt, w.state, w.wait);
        view.layout()->activate();
        auto *label = view.findChild<HUDLabel *>(QStringLiteral("account"));
        ASSERT_TRUE(label);
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString() << " is cut";
    }

    AccountController &account = launch();
    AccountSettingsPage settingsPage(account);
    SettingsView &page = settingsPage.page;
    auto *row = page.findChild<AccountRow *>();
    ASSERT_TRUE(row);
    const auto shownWhole = [&](const QString &text) { return settingsPage.showsWhole(text); };

    ASSERT_EQ(account.wait(), Wait::readingKeyring);
    EXPECT_EQ(headerShot(account, QStringLiteral("tray-header-keyring-reading.png")),
              QStringLiteral("Sign-in · reading the keyring"));
    EXPECT_EQ(row->texts(),
              (QStringList{QStringLiteral("Reading your sign-in…"),
                           QStringLiteral("From your keyring · answer its prompt if it asks to be unlocked")}));
    EXPECT_EQ(row->button(), nullptr) << "signed in or not is not known yet";
    page.followAccount();
    EXPECT_TRUE(waitUntil([&] { return shownWhole(QStringLiteral("Reading your sign-in…")); }, keyringDelayMs));
    EXPECT_TRUE(page.grab().save(outputDir() + QStringLiteral("/settings-keyring-reading.png")));
    ASSERT_TRUE(waitUntil([&] { return account.wait() == Wait::none; }, keyringTimeoutMs));
    EXPECT_EQ(row->texts().value(0), QStringLiteral("Not signed in"));

    // Settings was opened at its top, as from the tray; the sign-in brings the account row into view.
    page.scrollArea()->ensureVisible(0, 0);
    signInThroughTheBrowser(account);
    ASSERT_TRUE(waitUntil([&] { return account.wait() == Wait::savingToKeyring; }, keyringTimeoutMs));
    EXPECT_EQ(headerShot(account, QStringLiteral("tray-header-keyring-saving.png")),
              QStringLiteral("Signing in · answer the keyring"));
    EXPECT_EQ(row->texts(), (QStringList{QStringLiteral("Finishing sign-in…"),
                                         QStringLiteral("Saving it to your keyring · answer its prompt")}));
    // The row is brought into view while the keyring still has the tokens.
    EXPECT_TRUE(waitUntil(
        [&] {
            return shownWhole(QStringLiteral("Finishing sign-in…")) &&
                   shownWhole(QStringLiteral("Saving it to your keyring · answer its prompt"));
        },
        keyringDelayMs));
    EXPECT_TRUE(page.grab().save(outputDir() + QStringLiteral("/settings-keyring-saving.png")));
    ASSERT_TRUE(waitUntil([&] { return account.state().kind == State::Kind::signedIn; }, keyringTimeoutMs));
    EXPECT_EQ(account.wait(), Wait::none);
}

} // namespace

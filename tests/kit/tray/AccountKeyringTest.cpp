// A sign-in the keyring could not keep, against the service stand-in: the account goes back to signed
// out and the settings page says, in words, what the user can do about it.
#include "AccountSettingsPage.h"
#include "FakeUrlOpener.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "Wait.h"

#include "Keychain.h"
#include "account/AccountController.h"
#include "auth/TokenStore.h"
#include "windows/settings/SettingsView.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using State = AccountController::State;

namespace {

// The keyring as it answers with no unlocked login keyring: every write is refused.
class NoUnlockedKeyring : public TokenStore {
public:
    QCoro::Task<std::optional<StoredSession>> load() override { co_return std::nullopt; }
    QCoro::Task<> save(StoredSession) override
    {
        throw KeychainError::status(SecretServiceKeychain::notAvailable);
        co_return;
    }
    QCoro::Task<> clear() override { co_return; }
};

} // namespace

TEST(AccountKeyring, ASignInTheKeyringCouldNotKeepSaysWhatToDo)
{
    ASSERT_FALSE(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL").isEmpty()) << "the service fixture is not running";
    QNetworkAccessManager nam;
    StandIn standIn(&nam);
    ASSERT_EQ(standIn.control("POST", "/reset"), 200);
    FakeUrlOpener browser;
    AccountController account(std::make_shared<NoUnlockedKeyring>(), OAuthClient(OAuthConfig::cairnpost(), &nam), &nam,
                              &browser);
    account.signIn();
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    ASSERT_TRUE(account.receiveCallback(
        standIn.authorize(browser.opened.last(), StandIn::freeEmail(), StandIn::freePassword(), "approve")));
    ASSERT_TRUE(waitUntil([&] { return account.state().kind != State::Kind::signingIn; }, 10000));
    EXPECT_EQ(account.state(), State::signedOut());
    EXPECT_EQ(account.message().value_or(QString()).toStdString(),
              "Your Cairnpost sign-in wasn't kept: no unlocked keyring. Unlock or create your login keyring, then "
              "sign in again");

    // The settings page's Cairnpost section, as the user finds it.
    AccountSettingsPage settingsPage(account);
    SettingsView &page = settingsPage.page;
    page.scrollArea()->verticalScrollBar()->setValue(page.sections().at(2)->y() - 22);
    QTest::qWait(200);
    QDir().mkpath(outputDir());
    EXPECT_TRUE(page.grab().save(outputDir() + QStringLiteral("/settings-keyring-failure.png")));
    standIn.control("POST", "/reset");
}

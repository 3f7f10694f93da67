// A launch whose sign-in is kept in a login keyring that is locked, and whose unlock prompt ends
// dismissed (gnome-keyring on a private bus with no display, where its prompter cannot start): the
// account is signed out, and the tray header and Settings say that the sign-in waits in the locked
// keyring; an unlocked keyring that holds none says nothing of the kind.
#include "AccountSettingsPage.h"
#include "FakeUrlOpener.h"
#include "GnomeKeyring.h"
#include "TestEnv.h"
#include "Wait.h"

#include "Keychain.h"
#include "account/AccountController.h"
#include "auth/TokenStore.h"
#include "menu/MenuHeaderView.h"
#include "theme/HUDLabel.h"
#include "theme/Theme.h"
#include "windows/settings/AccountRow.h"
#include "windows/settings/SettingsView.h"

#include <QAbstractButton>
#include <QDir>
#include <QLayout>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenframe;
using namespace lumenframe::test;
using State = AccountController::State;
using Wait = AccountController::Wait;

namespace {

// A keyring call that waits on a prompt that cannot start, on a machine that may be busy.
constexpr int keyringTimeoutMs = 60000;

TEST(LockedKeyring, ASignInInTheLockedKeyringIsToldInTheTrayHeaderAndSettings)
{
    GnomeKeyring keyring;
    const QString failure = keyring.start("login-password");
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    QNetworkAccessManager nam;
    FakeUrlOpener browser;
    QDir().mkpath(outputDir());

    const struct {
        const char *name;
        bool kept;   // a sign-in is in the keyring
        bool locked; // the keyring is locked at launch
        Wait wait;
        QString header;
        QString detail;
    } cases[] = {
        // In this order: nothing unlocks the keyring again without a prompt.
        {"nothing kept", false, false, Wait::none, QStringLiteral("Signed out · anonymous uploads"),
         QStringLiteral("Uploads work without an account. Sign in to keep them in yours")},
        {"a sign-in kept, keyring locked", true, true, Wait::lockedKeyring,
         QStringLiteral("Signed out · sign-in in the locked keyring"),
         QStringLiteral("Your sign-in is in your locked keyring · unlock it and restart Lumenframe, or sign in "
                        "again")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<TokenStore> store = makeSessionTokenStore();
        if (c.kept) {
            bool saved = false;
            [](std::shared_ptr<TokenStore> s, bool &done) -> QCoro::Task<> {
                co_await s->save(StoredSession{TokenSet{QStringLiteral("kept-access"), QStringLiteral("kept-refresh"),
                                                        systemNow() + 3600, std::nullopt},
                                               std::nullopt});
                done = true;
            }(store, saved);
            ASSERT_TRUE(waitUntil([&] { return saved; }, keyringTimeoutMs)) << "the sign-in was not kept";
        }
        if (c.locked) ASSERT_TRUE(keyring.lockLogin());

        AccountController account(store, OAuthClient(OAuthConfig::cairnpost(), &nam), &nam, &browser);
        ASSERT_TRUE(waitUntil([&] { return account.wait() != Wait::readingKeyring; }, keyringTimeoutMs));
        EXPECT_EQ(account.state(), State::signedOut());
        EXPECT_EQ(account.wait(), c.wait);
        EXPECT_EQ(account.message(), std::nullopt);

        MenuHeaderView view(true, std::nullopt, account.state(), account.wait(), account.isKept());
        view.layout()->activate();
        auto *label = view.findChild<HUDLabel *>(QStringLiteral("account"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), c.header);
        EXPECT_GE(label->width(), label->sizeHint().width()) << "the account line is cut";
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(HUD::raised());
        view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString slug = QString::fromLatin1(c.name)
                                 .replace(QLatin1String(", "), QLatin1String("-"))
                                 .replace(QLatin1Char(' '), QLatin1Char('-'));
        EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/tray-header-") + slug + QStringLiteral(".png")));

        AccountSettingsPage settingsPage(account);
        auto *row = settingsPage.page.findChild<AccountRow *>();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->texts(), (QStringList{QStringLiteral("Not signed in"), c.detail}));
        ASSERT_TRUE(row->button());
        EXPECT_EQ(row->button()->text(), QStringLiteral("Sign in"));
        settingsPage.page.followAccount();
        EXPECT_TRUE(waitUntil([&] { return settingsPage.showsWhole(c.detail); }, 10000));
        EXPECT_TRUE(
            settingsPage.page.grab().save(outputDir() + QStringLiteral("/settings-") + slug + QStringLiteral(".png")));
    }
}

} // namespace

#pragma once

// The account's launches over a test Secret Service of the test's own (on a private bus) and the
// stand-in, with the browser played by the test.

#include "FakeUrlOpener.h"
#include "StandIn.h"
#include "TestKeyring.h"
#include "Wait.h"

#include "Keychain.h"
#include "account/AccountController.h"
#include "auth/TokenStore.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumenframe::test {

class KeyringAccounts : public ::testing::Test {
protected:
    // A launch of the application: the account over the keyring store.
    AccountController &launch()
    {
        accounts.push_back(std::make_unique<AccountController>(makeSessionTokenStore(),
                                                               OAuthClient(OAuthConfig::cairnpost(), &nam), &nam,
                                                               &browser, [this] { return systemNow() + clockOffset; }));
        return *accounts.back();
    }

    // Starts a sign-in and plays the browser's part; the rest is the application's.
    void signInThroughTheBrowser(AccountController &account)
    {
        const qsizetype before = browser.opened.size();
        account.signIn();
        ASSERT_TRUE(waitUntil([&] { return browser.opened.size() > before; }));
        const QUrl callback =
            standIn.authorize(browser.opened.last(), StandIn::freeEmail(), StandIn::freePassword(), "approve");
        ASSERT_TRUE(account.receiveCallback(callback));
    }

    // Declared first, so it goes last: the accounts' keyring calls end before it does.
    TestKeyring keyring;
    QNetworkAccessManager nam;
    StandIn standIn{&nam};
    FakeUrlOpener browser;
    double clockOffset = 0;
    std::vector<std::unique_ptr<AccountController>> accounts;
};

} // namespace lumenframe::test

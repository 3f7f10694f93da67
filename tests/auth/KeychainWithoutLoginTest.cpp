// A sign-in kept in a Secret Service that has no login keyring, as on a desktop where the keyring's own
// "choose a password" prompt was dismissed (here no prompter can start: there is no display). The
// failure the user reads names what to do, in words.
#include "Await.h"
#include "GnomeKeyring.h"
#include "Keychain.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

class KeychainWithoutLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never given a password: no login keyring exists.
        const QString failure = keyring.start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    test::GnomeKeyring keyring;
};

TEST_F(KeychainWithoutLogin, ASignInThatCannotBeKeptSaysWhatToDoInWords)
{
    KeychainTokenStore store(QStringLiteral("cairnpost.lumenframe.oauth"), QStringLiteral("Cairnpost"),
                             std::make_shared<SecretServiceKeychain>());
    const StoredSession session{TokenSet{"A1", "R1", 1765000000, std::nullopt}, std::nullopt};
    std::optional<KeychainError> failure;
    try {
        test::await(store.save(session));
    } catch (const KeychainError &error) {
        failure = error;
    }
    ASSERT_TRUE(failure) << "the keyring kept the sign-in without a login keyring";
    EXPECT_EQ(failure->code(), SecretServiceKeychain::notAvailable);
    EXPECT_EQ(failure->description().toStdString(), "Your Cairnpost sign-in wasn't kept: no unlocked keyring. Unlock "
                                                    "or create your login keyring, then sign in again");
    EXPECT_FALSE(failure->description().contains(QRegularExpression(QStringLiteral("\\d"))))
        << "a status number: " << failure->description().toStdString();
    EXPECT_FALSE(test::await(store.load()).has_value());
}

} // namespace

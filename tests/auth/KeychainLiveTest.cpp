// The keychain item in a real Secret Service (gnome-keyring on a private bus).
#include "Await.h"
#include "Keychain.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace lumenframe;
using lumenframe::test::await;

namespace {

// Name and value alternate, as secret-tool takes them on its command line, so the list can be
// appended to both search and store.
const QStringList itemAttributes{"service", "cairnpost.lumenframe.oauth", "account", "Cairnpost"};

// Runs secret-tool; its output is returned, never printed.
QString secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    // Closing the input lets a store finish, since secret-tool reads the secret to the end of its
    // input. A tool that cannot start, fails or runs over ten seconds is not reported here:
    // callers only see too little output.
    QProcess tool;
    tool.start("secret-tool", arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QStringList labels()
{
    // A search prints several lines per item. Only the label line is kept, without its first 8
    // characters: "label = planted" gives "planted". No match gives an empty list.
    QStringList found;
    for (const QString &line : secretTool(QStringList{"search", "--all"} + itemAttributes).split('\n'))
        if (line.startsWith("label = ")) found.append(line.mid(8));
    return found;
}

class KeychainLive : public ::testing::Test {
protected:
    // The keyring outlives a test, so an item left by an interrupted run is removed first and this
    // test's own afterwards.
    void SetUp() override { await(store->clear()); }
    void TearDown() override { await(store->clear()); }
    std::shared_ptr<TokenStore> store = makeSessionTokenStore();
};

TEST_F(KeychainLive, KeepsOneLabelledItemAcrossSavesAndRemovesIt)
{
    EXPECT_EQ(await(store->load()), std::nullopt);
    const StoredSession first{TokenSet{"A1", "R1", 1765000000.75, "profile"},
                              Account{"u", "e@x.test", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    await(store->save(first));
    EXPECT_EQ(labels(), QStringList{QString::fromUtf8("Lumenframe · Cairnpost sign-in")});
    StoredSession second = first;
    second.tokens.accessToken = "A2";
    second.account.reset();
    await(store->save(second));
    EXPECT_EQ(labels().size(), 1);
    // A second store does the reading, so the session has to come from the keyring and not from
    // something the first store remembers.
    EXPECT_EQ(await(makeSessionTokenStore()->load()), second);
    await(store->clear());
    EXPECT_TRUE(labels().isEmpty());
    EXPECT_EQ(await(store->load()), std::nullopt);
    EXPECT_NO_THROW(await(store->clear()));
}

TEST_F(KeychainLive, DataWrittenByAnotherToolThatIsNotASessionIsCorruptAndKept)
{
    // Valid JSON, but with nothing beside the access token, so the failure comes from reading a
    // session and not from parsing.
    secretTool(QStringList{"store", "--label=planted"} + itemAttributes, "{\"tokens\":{\"accessToken\":\"A\"}}");
    ASSERT_EQ(labels(), QStringList{"planted"});
    try {
        await(store->load());
        ADD_FAILURE() << "the data should be unreadable";
    } catch (const KeychainError &error) {
        EXPECT_EQ(error, KeychainError::corrupt());
    }
    EXPECT_EQ(labels(), QStringList{"planted"});

    // A save replaces the data and keeps the item.
    const StoredSession session{TokenSet{"A", std::nullopt, 5, std::nullopt}, std::nullopt};
    await(store->save(session));
    EXPECT_EQ(await(store->load()), session);
    EXPECT_EQ(labels(), QStringList{"planted"});
}

} // namespace

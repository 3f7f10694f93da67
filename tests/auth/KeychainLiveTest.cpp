// The keychain item in a real Secret Service (gnome-keyring on a private bus).
#include "Keychain.h"

#include <QProcess>

#include <functional>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

const QStringList itemAttributes{"service", "cairnpost.lumenframe.oauth", "account", "Cairnpost"};

// Runs secret-tool; its output is returned, never printed.
QString secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tool;
    tool.start("secret-tool", arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QStringList labels()
{
    QStringList found;
    for (const QString &line : secretTool(QStringList{"search", "--all"} + itemAttributes).split('\n'))
        if (line.startsWith("label = ")) found.append(line.mid(8));
    return found;
}

class KeychainLive : public ::testing::Test {
protected:
    void SetUp() override { store->clear(); }
    void TearDown() override { store->clear(); }
    std::shared_ptr<TokenStore> store = makeSessionTokenStore();
};

TEST_F(KeychainLive, KeepsOneLabelledItemAcrossSavesAndRemovesIt)
{
    EXPECT_EQ(store->load(), std::nullopt);
    const StoredSession first{TokenSet{"A1", "R1", 1765000000.75, "profile"},
                              Account{"u", "e@x.test", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    store->save(first);
    EXPECT_EQ(labels(), QStringList{QString::fromUtf8("Lumenframe · Cairnpost sign-in")});
    StoredSession second = first;
    second.tokens.accessToken = "A2";
    second.account.reset();
    store->save(second);
    EXPECT_EQ(labels().size(), 1);
    EXPECT_EQ(makeSessionTokenStore()->load(), second);
    store->clear();
    EXPECT_TRUE(labels().isEmpty());
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_NO_THROW(store->clear());
}

TEST_F(KeychainLive, DataWrittenByAnotherToolThatIsNotASessionIsCorruptAndKept)
{
    secretTool(QStringList{"store", "--label=planted"} + itemAttributes, "{\"tokens\":{\"accessToken\":\"A\"}}");
    ASSERT_EQ(labels(), QStringList{"planted"});
    try {
        store->load();
        ADD_FAILURE() << "the data should be unreadable";
    } catch (const KeychainError &error) {
        EXPECT_EQ(error, KeychainError::corrupt());
    }
    EXPECT_EQ(labels(), QStringList{"planted"});

    // A save replaces the data and keeps the item.
    const StoredSession session{TokenSet{"A", std::nullopt, 5, std::nullopt}, std::nullopt};
    store->save(session);
    EXPECT_EQ(store->load(), session);
    EXPECT_EQ(labels(), QStringList{"planted"});
}

// A read started ahead (the launch starts it before the tray icon shows) answers the first load, off
// the main thread; a write meanwhile drops it, so a load never returns what was there before a write.
TEST_F(KeychainLive, AReadStartedAheadServesTheFirstLoadUnlessAWriteCameFirst)
{
    const StoredSession stored{TokenSet{"A1", "R1", 1765000000, std::nullopt}, std::nullopt};
    StoredSession written = stored;
    written.tokens.accessToken = "A2";
    const struct {
        const char *name;
        std::function<void()> between;
        std::optional<StoredSession> loaded;
    } cases[] = {
        {"nothing between", [] {}, stored},
        {"a save between", [&] { makeSessionTokenStore()->save(written); }, written},
        {"a clear between", [] { makeSessionTokenStore()->clear(); }, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->save(stored);
        prefetchSessionTokenStore();
        c.between();
        EXPECT_EQ(makeSessionTokenStore()->load(), c.loaded);
        // Spent: later loads read the keychain again.
        secretTool(QStringList{"clear"} + itemAttributes);
        EXPECT_EQ(makeSessionTokenStore()->load(), std::nullopt);
    }
}

} // namespace

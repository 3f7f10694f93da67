/*
 * Checks how a signed-in session is written as JSON and how the token stores keep it.
 * KeychainTokenStore runs against an in-memory keychain that counts writes and can fail with a
 * chosen status, so corrupt data and refusals need no real Secret Service. The later tests use
 * makeSessionTokenStore, which chooses the store from an environment variable. The last one points
 * the session bus at a path without a bus, then searches the home folder for a leaked token.
 */
#include "auth/TokenStore.h"
#include "Await.h"
#include "Keychain.h"

#include <QDirIterator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>

using namespace lumenframe;
using lumenframe::test::await;

namespace {

// Fills every optional part, so a round trip that drops one shows up. The fraction .125 is exact
// in binary, which lets the tests compare sessions with plain equality.
StoredSession fullSession()
{
    return StoredSession{TokenSet{"AT", "RT", 1765000000.125, "profile uploads"},
                         Account{"u1", "e@x.test", "Ada", QUrl("https://x.test/a.png"), "pro", true}};
}

// Gives back the error that the call threw, or nothing if it threw none. Exceptions of other types
// pass through and fail the test.
std::optional<KeychainError> keychainError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const KeychainError &error) {
        return error;
    }
    return std::nullopt;
}

// Generic-password items in memory, with the calls and their answers open to the test.
class MemoryKeychain : public Keychain {
public:
    struct Item {
        QByteArray data;
        QString label;
    };
    // Keyed by the two strings that the store is constructed with. It is public so that tests can
    // plant bad data and inspect what was saved.
    std::map<std::pair<QString, QString>, Item> items;
    int adds = 0, updates = 0;
    // Any value but success makes all four methods return it without touching the items. The
    // checks below test it as a flag, so they rely on success being zero.
    int32_t failWith = success;

    QCoro::Task<KeychainItem> copyData(QString s, QString a) override
    {
        if (failWith) co_return KeychainItem{failWith, {}};
        const auto it = items.find({s, a});
        if (it == items.end()) co_return KeychainItem{itemNotFound, {}};
        co_return KeychainItem{success, it->second.data};
    }
    QCoro::Task<int32_t> update(QString s, QString a, QByteArray data) override
    {
        // Counted before the checks, so an attempt that fails or finds no item counts as well.
        ++updates;
        if (failWith) co_return failWith;
        const auto it = items.find({s, a});
        if (it == items.end()) co_return itemNotFound;
        // Only the data changes; the label from add stays.
        it->second.data = data;
        co_return success;
    }
    QCoro::Task<int32_t> add(QString s, QString a, QByteArray data, QString label) override
    {
        ++adds;
        if (failWith) co_return failWith;
        items[{s, a}] = Item{data, label};
        co_return success;
    }
    QCoro::Task<int32_t> remove(QString s, QString a) override
    {
        if (failWith) co_return failWith;
        // erase returns 0 or 1 here, so removing a second time reports itemNotFound.
        co_return items.erase({s, a}) ? success : itemNotFound;
    }
};

TEST(StoredSession, WritesCompactJsonWithOnlyThePresentMembers)
{
    const StoredSession minimal{TokenSet{"A", std::nullopt, 12.5, std::nullopt}, std::nullopt};
    // Absent members are left out instead of being written as null, and the text is compared
    // exactly, so member order and spacing count too.
    EXPECT_EQ(minimal.toJson(), R"({"tokens":{"accessToken":"A","expiresAt":12.5}})");
    const auto back = StoredSession::fromJson(minimal.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, minimal);

    EXPECT_EQ(StoredSession::fromJson(fullSession().toJson()), fullSession());
}

TEST(StoredSession, ReadsAnyOrderIgnoresUnknownAndTreatsNullAsMissing)
{
    // Has an unknown member at both levels, "future" and "x", and a null for both the account and
    // the scope.
    const auto session = StoredSession::fromJson(
        R"({"future":1,"account":null,"tokens":{"scope":null,"expiresAt":5,"refreshToken":"R","accessToken":"A","x":[]}})");
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, (StoredSession{TokenSet{"A", "R", 5, std::nullopt}, std::nullopt}));
}

TEST(KeychainTokenStore, UnreadableDataIsCorruptAndStaysInTheKeychain)
{
    // Among these are text that is not JSON, a missing "tokens", a missing expiry, an expiry given
    // as text and an account without "sub".
    const QByteArray cases[] = {
        "not json",
        R"({"account":{"sub":"u"}})",
        R"({"tokens":{"accessToken":"A"}})",
        R"({"tokens":{"accessToken":"A","expiresAt":"2025-01-01T00:00:00Z"}})",
        R"({"tokens":{"accessToken":"A","expiresAt":1},"account":{"name":"no sub"}})",
        QByteArray("{\"tokens\":{\"accessToken\":\"\xff\xfe\",\"expiresAt\":1}", 45),
        "",
    };
    for (const QByteArray &data : cases) {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->items[{"svc", "acct"}] = {data, "label"};
        KeychainTokenStore store("svc", "acct", keychain);
        EXPECT_EQ(keychainError([&] { await(store.load()); }), KeychainError::corrupt()) << data.toStdString();
        // Loading must not delete what it can't read.
        EXPECT_EQ(keychain->items.size(), 1u);
    }
}

TEST(KeychainTokenStore, SavesByUpdateThenAddAndClearsWhatIsThere)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainTokenStore store("cairnpost.lumenframe.oauth", "Cairnpost", keychain);
    // A missing item means no session, not an error.
    EXPECT_EQ(await(store.load()), std::nullopt);

    await(store.save(fullSession()));
    // The first save tries update, gets itemNotFound and adds. The second finds the item, so adds
    // is still 1 afterwards.
    EXPECT_EQ(keychain->adds, 1);
    const auto &item = keychain->items.at({"cairnpost.lumenframe.oauth", "Cairnpost"});
    EXPECT_EQ(item.label, QString::fromUtf8("Lumenframe · Cairnpost sign-in"));
    EXPECT_EQ(await(store.load()), fullSession());

    StoredSession second = fullSession();
    second.tokens.accessToken = "AT2";
    await(store.save(second));
    EXPECT_EQ(keychain->adds, 1);
    EXPECT_EQ(keychain->items.size(), 1u);
    EXPECT_EQ(await(store.load()), second);

    await(store.clear());
    EXPECT_EQ(await(store.load()), std::nullopt);
    // The item is already gone here, so clear has to accept itemNotFound from the keychain.
    EXPECT_NO_THROW(await(store.clear()));
}

TEST(KeychainTokenStore, KeychainFailuresCarryTheirStatus)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainTokenStore store("s", "a", keychain);
    keychain->failWith = SecretServiceKeychain::interactionNotAllowed;
    // Load, save and clear must each pass the status on unchanged. The number is written out, so a
    // changed constant would fail here.
    for (const auto &call : std::vector<std::function<void()>>{
             [&] { await(store.load()); }, [&] { await(store.save(fullSession())); }, [&] { await(store.clear()); }})
        EXPECT_EQ(keychainError(call), KeychainError::status(-25308));
}

TEST(InMemoryTokenStore, CountsSavesAndForgetsOnClear)
{
    InMemoryTokenStore store;
    EXPECT_EQ(await(store.load()), std::nullopt);
    EXPECT_EQ(store.saveCount(), 0);
    StoredSession first = fullSession(), second = fullSession();
    second.tokens.accessToken = "other";
    await(store.save(first));
    await(store.save(second));
    EXPECT_EQ(store.saveCount(), 2);
    EXPECT_EQ(await(store.load()), second);
    await(store.clear());
    EXPECT_EQ(await(store.load()), std::nullopt);
    // Clearing drops the session but not the count.
    EXPECT_EQ(store.saveCount(), 2);
}

TEST(SessionTokenStore, SelfTestSwitchKeepsTheSessionInMemory)
{
    // Of the three states tried, only "0" selects memory; "1" and an unset variable both select
    // the keychain.
    qputenv("LUMENFRAME_SELFTEST_KEYCHAIN", "0");
    EXPECT_TRUE(std::dynamic_pointer_cast<InMemoryTokenStore>(makeSessionTokenStore()));
    qputenv("LUMENFRAME_SELFTEST_KEYCHAIN", "1");
    EXPECT_TRUE(std::dynamic_pointer_cast<KeychainTokenStore>(makeSessionTokenStore()));
    // The variable belongs to the whole process, and the next test needs the keychain store.
    qunsetenv("LUMENFRAME_SELFTEST_KEYCHAIN");
    EXPECT_TRUE(std::dynamic_pointer_cast<KeychainTokenStore>(makeSessionTokenStore()));
}

TEST(SecretServiceKeychain, WithoutASecretServiceNothingIsWrittenAnywhere)
{
    // This process never reaches a session bus, so libsecret has no service to fall back from.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumenframe-test-bus");
    auto store = makeSessionTokenStore();
    const auto error = keychainError([&] { await(store->save(fullSession())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), KeychainError::Kind::status);
    EXPECT_EQ(error->code(), SecretServiceKeychain::notAvailable);
    // Reading must fail with the same error as saving, and not look like an empty keychain.
    EXPECT_EQ(keychainError([&] { await(store->load()); }), error);

    // Hidden files are included because a fallback store would probably sit in a dotted folder.
    // The search is for "AT", the access token from fullSession, so the test needs a home folder
    // where no other file contains those two letters.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("AT")) << file.fileName().toStdString();
    }
}

} // namespace

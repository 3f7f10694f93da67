/*
 * Checks how stored shortcut settings become a map from key combination to screenshot entry.
 * Settings are keyed by entry id, and whatever they leave out or state unusably falls back to the
 * entry's default. Most tests feed JSON through enabledIn and compare with defaultsWith, which
 * builds the expected map from entries() itself, so a case names only what differs from the
 * defaults.
 */
#include "SystemScreenshotShortcuts.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace lumenframe;
namespace SSS = lumenframe::SystemScreenshotShortcuts;

namespace {

// The modifier bits can be read off the cases below: 0x100000 in the stored flags becomes 1,
// 0x80000 becomes 2, 0x40000 becomes 4 and 0x20000 becomes 8. So 9 is shift and command, 3 is
// option and command.
KeyCombo combo(quint16 key, qint64 mods) { return KeyCombo(key, KeyModifiers(mods)); }

SSS::EnabledMap enabledIn(const char *json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    // Broken JSON would turn into an empty object and so into plain defaults, letting the cases
    // that expect no change pass unnoticed. ASSERT_TRUE cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(doc.isObject()) << json;
    return SSS::enabled(doc.object());
}

const SSS::Entry &entry(int id)
{
    for (const auto &e : SSS::entries()) {
        if (e.id == id) return e;
    }
    // An unknown id leaves nothing to refer to; GoogleTest reports the exception as a failure of
    // the running test.
    throw std::logic_error("no such entry");
}

// The map with all seven at their defaults, with `changes` applied (id -> combination, or none: off).
SSS::EnabledMap defaultsWith(const std::vector<std::pair<int, std::optional<KeyCombo>>> &changes)
{
    SSS::EnabledMap expected;
    for (const auto &e : SSS::entries()) {
        std::optional<KeyCombo> at = e.defaultCombo;
        for (const auto &[id, c] : changes) {
            // An empty optional in the change clears the default, and the entry is then left out
            // of the map below.
            if (id == e.id) at = c;
        }
        if (at) expected.insert(*at, e);
    }
    return expected;
}

} // namespace

TEST(SystemScreenshotShortcuts, EntriesInOrder)
{
    const auto &entries = SSS::entries();
    // Fatal on purpose: the loop below indexes ids by the size of entries, so more than seven
    // would read past its end.
    ASSERT_EQ(entries.size(), 7u);
    const int ids[] = {28, 29, 30, 31, 184, 181, 182};
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].id, ids[i]);
    EXPECT_EQ(entry(29).title, QStringLiteral("Copy picture of screen to the clipboard"));
    EXPECT_EQ(entry(29).defaultCombo, combo(20, 13));
    EXPECT_EQ(entry(184).defaultCombo, combo(23, 9));
    EXPECT_EQ(entry(182).defaultCombo, combo(22, 13));
}

TEST(SystemScreenshotShortcuts, IsScreenshotComboMatchesDefaultsOnly)
{
    // Modifiers must match exactly. Key 21 matches with 9 but not with 3, and one extra bit (9 |
    // 16) is enough to refuse it.
    EXPECT_TRUE(SSS::isScreenshotCombo(combo(21, 9)));
    EXPECT_TRUE(SSS::isScreenshotCombo(combo(22, 13)));
    EXPECT_FALSE(SSS::isScreenshotCombo(combo(21, 3)));
    EXPECT_FALSE(SSS::isScreenshotCombo(combo(21, 9 | 16)));
}

TEST(SystemScreenshotShortcuts, NothingMeansAllSevenAtTheirDefaults)
{
    // No settings at all and settings without any member must give the same answer.
    const auto result = SSS::enabled(std::optional<QVariantMap>());
    EXPECT_EQ(result.size(), 7);
    EXPECT_EQ(result, defaultsWith({}));
    EXPECT_EQ(SSS::enabled(QJsonObject()), defaultsWith({}));
}

struct EnabledCase {
    const char *name;
    const char *json;
    std::vector<std::pair<int, std::optional<KeyCombo>>> changes;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// the struct would be printed as raw bytes.
void PrintTo(const EnabledCase &c, std::ostream *os) { *os << c.name; }

class EnabledCases : public ::testing::TestWithParam<EnabledCase> {};

TEST_P(EnabledCases, ReadsMembers)
{
    const EnabledCase &c = GetParam();
    EXPECT_EQ(enabledIn(c.json), defaultsWith(c.changes)) << c.name;
}

// Only false or a numeric zero switches an entry off; the text "false" does not. Of the
// parameters, the second is the key code and the third the flags. Too few of them, text in place
// of numbers or a key code outside 0 to 65535 leaves the default combination in force, while a
// fraction is cut, 18.7 to 18. Flags outside the four known bits are dropped: 0x1F0001 gives 1 + 2
// + 4 + 8 = 15.
INSTANTIATE_TEST_SUITE_P(
    SystemScreenshotShortcuts, EnabledCases,
    ::testing::Values(
        EnabledCase{"off while bound to option command 4",
                    R"({"30":{"enabled":false,"value":{"parameters":[52,21,1572864]}}})",
                    {{30, std::nullopt}}},
        EnabledCase{"off as number 0", R"({"31":{"enabled":0}})", {{31, std::nullopt}}},
        EnabledCase{"off as 0.0", R"({"31":{"enabled":0.0}})", {{31, std::nullopt}}},
        EnabledCase{"on as number 1", R"({"31":{"enabled":1}})", {}},
        EnabledCase{"enabled text stays on", R"({"31":{"enabled":"false"}})", {}},
        EnabledCase{"rebound shift command",
                    R"({"30":{"enabled":true,"value":{"parameters":[52,21,1179648]}}})",
                    {{30, combo(21, 9)}}},
        EnabledCase{"two parameters bind nothing", R"({"30":{"enabled":true,"value":{"parameters":[52,21]}}})", {}},
        EnabledCase{"key without a name",
                    R"({"30":{"enabled":true,"value":{"parameters":[52,65535,1179648]}}})",
                    {{30, combo(65535, 9)}}},
        EnabledCase{"key code too large", R"({"30":{"value":{"parameters":[52,65536,1179648]}}})", {}},
        EnabledCase{"negative key code", R"({"30":{"value":{"parameters":[52,-1,1179648]}}})", {}},
        EnabledCase{"key code as text", R"({"30":{"value":{"parameters":[52,"21",1179648]}}})", {}},
        EnabledCase{"flags as text", R"({"30":{"value":{"parameters":[52,21,"1179648"]}}})", {}},
        EnabledCase{
            "fractional key code cut", R"({"28":{"value":{"parameters":[49,18.7,1572864]}}})", {{28, combo(18, 3)}}},
        EnabledCase{"all four flags, other bits dropped",
                    R"({"28":{"value":{"parameters":[65535,0,2031617]}}})", // 0x1F0001
                    {{28, combo(0, 15)}}},
        EnabledCase{"value not a map", R"({"28":{"value":[1,2,3]}})", {}},
        EnabledCase{"parameters not a list", R"({"28":{"value":{"parameters":{"1":20}}}})", {}},
        EnabledCase{"member a number", R"({"184":5})", {}}, EnabledCase{"member text", R"({"184":"off"})", {}},
        EnabledCase{"unknown members ignored", R"({"27":{"enabled":false},"foo":1})", {}}));

// 786432 is 0xC0000, so both entries ask for key 18 with modifiers 2 + 4 = 6. The map holds one
// entry per combination: 30 replaces 28, and six of the seven remain.
TEST(SystemScreenshotShortcuts, CollisionKeepsOnlyTheLaterEntry)
{
    const auto result =
        enabledIn(R"({"28":{"value":{"parameters":[49,18,786432]}},"30":{"value":{"parameters":[49,18,786432]}}})");
    EXPECT_EQ(result.size(), 6);
    EXPECT_EQ(result.value(combo(18, 6)).id, 30);
}

// The member is a QVariantHash and the zero an unsigned 64-bit number, types that parsed JSON does
// not produce, so the reader must convert values instead of testing for exact types.
TEST(SystemScreenshotShortcuts, AcceptsVariantMapsFromAnySource)
{
    QVariantHash member;
    member.insert(QStringLiteral("enabled"), QVariant::fromValue<qulonglong>(0));
    QVariantMap map{{QStringLiteral("29"), member}};
    EXPECT_EQ(SSS::enabled(map), defaultsWith({{29, std::nullopt}}));
}

// An empty map means every shortcut is off, unlike absent settings passed to enabled, which mean
// all seven defaults.
TEST(SystemScreenshotShortcuts, ReadCurrentReportsAllOffOnLinux) { EXPECT_TRUE(SSS::readCurrent().isEmpty()); }

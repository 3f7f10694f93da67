/*
 * Checks key combinations, with their text, JSON form and system conflicts, then the actions and
 * presets that map to them. A combination is a key code plus modifier bits; the expected texts
 * show 1 as command, 2 as option, 4 as control and 8 as shift, so 9 is shift with command. Bit 16
 * has no name: it is kept and compared, but adds no text and does not make a shortcut valid. The
 * key name table feeds both text and validity, as a key without a name is shown as a question mark
 * and refused.
 */
#include "Hotkeys.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <set>

using namespace lumenframe;

namespace {

KeyCombo combo(quint16 key, qint64 mods) { return KeyCombo(key, KeyModifiers(mods)); }

// Wraps the parsed root in a QJsonValue, so that fromJson() can also be handed something that is
// not an object. Text that does not parse arrives as an empty array.
std::optional<KeyCombo> decode(const char *json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    return KeyCombo::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

} // namespace

// One row for KeyComboCases. display is UTF-8, so it has to be read with QString::fromUtf8() for
// the modifier symbols to compare correctly.
struct ComboCase {
    quint16 key;
    qint64 mods;
    const char *display;
    bool valid;
};

// GoogleTest prints a row through this when a case fails; without it the struct would appear as
// raw bytes. It stays in the same namespace as ComboCase so that the lookup finds it.
void PrintTo(const ComboCase &c, std::ostream *os) { *os << c.display << " (" << c.key << ", " << c.mods << ")"; }

class KeyComboCases : public ::testing::TestWithParam<ComboCase> {};

TEST_P(KeyComboCases, DisplayTextAndValidity)
{
    const ComboCase c = GetParam();
    EXPECT_EQ(combo(c.key, c.mods).displayString(), QString::fromUtf8(c.display));
    EXPECT_EQ(combo(c.key, c.mods).isValidGlobalShortcut(), c.valid);
}

// A valid shortcut needs a named key and at least one of command, option and control. {21, 8} has
// shift alone and fails, and {53, 3} has enough modifiers but no key name. The text order does not
// follow the bit values: 13 is 8 + 4 + 1 and reads control, shift, command.
INSTANTIATE_TEST_SUITE_P(
    Hotkeys, KeyComboCases,
    ::testing::Values(ComboCase{21, 3, "⌥⌘4", true},  // the default area capture
                      ComboCase{21, 8, "⇧4", false},  // shift alone is not enough
                      ComboCase{53, 3, "⌥⌘?", false}, // Escape has no name
                      ComboCase{0, 13, "⌃⇧⌘A", true}, // order is always control, option, shift, command
                      ComboCase{0, 15, "⌃⌥⇧⌘A", true},
                      ComboCase{21, 19, "⌥⌘4", true},   // an unnamed bit is shown as nothing
                      ComboCase{21, 16, "4", false},    // an unnamed bit is no modifier
                      ComboCase{49, 4, "⌃Space", true}, // control alone counts
                      ComboCase{122, 2, "⌥F1", true}, ComboCase{36, 1, "⌘↩", true}, ComboCase{48, 1, "⌘⇥", true},
                      ComboCase{51, 1, "⌘⌫", true}, ComboCase{42, 1, "⌘\\", true},
                      ComboCase{123, 1, "⌘?", false}, // arrows have no name
                      ComboCase{65535, 9, "⇧⌘?", false}, ComboCase{21, 0, "4", false}));

TEST(KeyCombo, UnnamedModifierBitsTakePartInEquality)
{
    // 19 is 16 + 3, so both combinations read ⌥⌘4 and still differ. Text is therefore no
    // substitute for comparing the values.
    EXPECT_NE(combo(21, 19), combo(21, 3));
    EXPECT_EQ(combo(21, 3), HotkeyAction(HotkeyAction::captureArea).defaultCombo());
    EXPECT_NE(qHash(combo(21, 19)), qHash(combo(21, 3)));
}

TEST(KeyCombo, SystemConflictNamesOnlyExactReservedCombinations)
{
    // One modifier more is enough to avoid a conflict, even an unnamed one: 17 is command (1) plus
    // bit 16, and does not match the reserved ⌘Space.
    const struct {
        KeyCombo combo;
        std::optional<QString> conflict;
    } cases[] = {
        {combo(49, 1), QStringLiteral("Spotlight (⌘Space)")},
        {combo(49, 4), QStringLiteral("Input sources (⌃Space)")},
        {combo(48, 1), QStringLiteral("App switcher (⌘Tab)")},
        {combo(12, 1), QStringLiteral("Quit (⌘Q)")},
        {combo(49, 3), std::nullopt}, // ⌥⌘Space
        {combo(12, 9), std::nullopt}, // ⇧⌘Q
        {combo(49, 17), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.combo.systemConflict(), c.conflict) << c.combo.displayString().toStdString();
}

TEST(KeyCombo, JsonEntryRoundTrips)
{
    // Key code 0 is the A key, so zero must not be treated as a missing code.
    const KeyCombo original = combo(0, 5);
    const QJsonObject json = original.toJson();
    EXPECT_EQ(json.size(), 2);
    EXPECT_EQ(json.value(QStringLiteral("keyCode")).toInteger(), 0);
    EXPECT_EQ(json.value(QStringLiteral("modifiers")).toInteger(), 5);
    EXPECT_EQ(KeyCombo::fromJson(json), original);
    // The largest key code and a modifier value with every bit set survive the round trip
    // unchanged.
    EXPECT_EQ(KeyCombo::fromJson(combo(65535, -1).toJson()), combo(65535, -1));
}

TEST(KeyCombo, JsonEntryDecodingRules)
{
    // Both fields are required and must be whole numbers. 21.0 counts as whole, 21.5 does not, and
    // strings, booleans and null are not converted. A key code above 65535 is refused rather than
    // wrapped: 70000 cut to 16 bits would be 4464, a different key. Unknown fields are ignored.
    const struct {
        const char *json;
        std::optional<KeyCombo> expected;
    } cases[] = {
        {R"({"keyCode":21,"modifiers":3})", combo(21, 3)},
        {R"({"keyCode":21,"modifiers":3,"extra":"ignored"})", combo(21, 3)},
        {R"({"keyCode":21.0,"modifiers":3.0})", combo(21, 3)},
        {R"({"keyCode":65535,"modifiers":0})", combo(65535, 0)},
        {R"({"keyCode":70000,"modifiers":3})", std::nullopt},
        {R"({"keyCode":-1,"modifiers":3})", std::nullopt},
        {R"({"keyCode":21})", std::nullopt},
        {R"({"modifiers":3})", std::nullopt},
        {R"({"keyCode":21.5,"modifiers":3})", std::nullopt},
        {R"({"keyCode":21,"modifiers":3.5})", std::nullopt},
        {R"({"keyCode":"21","modifiers":3})", std::nullopt},
        {R"({"keyCode":21,"modifiers":true})", std::nullopt},
        {R"({"keyCode":21,"modifiers":null})", std::nullopt},
        {R"([21,3])", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode(c.json), c.expected) << c.json;
}

TEST(HotkeyAction, TableOfActions)
{
    // Rows stand in the order of allCases, as the loop compares positions. The macOS column trades
    // option for shift in the captures (3 becomes 9), while the two recordings keep the same
    // combination in both columns.
    const struct {
        HotkeyAction action;
        const char *raw;
        const char *title;
        bool recording;
        KeyCombo defaultCombo;
        KeyCombo macOS;
    } cases[] = {
        {HotkeyAction::captureArea, "captureArea", "Capture Area", false, combo(21, 3), combo(21, 9)},
        {HotkeyAction::captureWindow, "captureWindow", "Capture Window", false, combo(23, 3), combo(23, 9)},
        {HotkeyAction::captureScreen, "captureScreen", "Capture Screen", false, combo(20, 3), combo(20, 9)},
        {HotkeyAction::recordArea, "recordArea", "Record Area", true, combo(22, 3), combo(22, 3)},
        {HotkeyAction::recordScreen, "recordScreen", "Record Screen", true, combo(26, 3), combo(26, 3)},
    };
    int index = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(HotkeyAction::allCases[index], c.action);
        EXPECT_EQ(c.action.index(), index);
        EXPECT_EQ(c.action.rawValue(), QLatin1String(c.raw));
        EXPECT_EQ(c.action.title(), QLatin1String(c.title));
        EXPECT_EQ(c.action.isRecording(), c.recording);
        EXPECT_EQ(c.action.defaultCombo(), c.defaultCombo);
        EXPECT_EQ(c.action.macOSScreenshotCombo(), c.macOS);
        // The raw value has to lead back to the same action.
        EXPECT_EQ(HotkeyAction::fromRawValue(QLatin1String(c.raw)), c.action);
        ++index;
    }
}

TEST(HotkeyAction, RawValuesMatchExactly)
{
    // Case and surrounding spaces count, and an empty name gives no action instead of a default.
    EXPECT_EQ(HotkeyAction::fromRawValue(QStringLiteral("CaptureArea")), std::nullopt);
    EXPECT_EQ(HotkeyAction::fromRawValue(QStringLiteral("capturearea")), std::nullopt);
    EXPECT_EQ(HotkeyAction::fromRawValue(QStringLiteral(" captureArea")), std::nullopt);
    EXPECT_EQ(HotkeyAction::fromRawValue(QString()), std::nullopt);
}

TEST(HotkeyPreset, CombosCoverEveryAction)
{
    EXPECT_EQ(HotkeyPreset::fromRawValue(QStringLiteral("lumenframe")), HotkeyPreset::lumenframe);
    EXPECT_EQ(HotkeyPreset::fromRawValue(QStringLiteral("macOS")), HotkeyPreset::macOS);
    EXPECT_EQ(HotkeyPreset::fromRawValue(QStringLiteral("macos")), std::nullopt);

    const HotkeyMap macOS = HotkeyPreset(HotkeyPreset::macOS).combos();
    ASSERT_EQ(macOS.size(), 5u);
    // One combination that differs between the presets and one that they share.
    EXPECT_EQ(macOS.at(HotkeyAction::captureWindow), combo(23, 9));
    EXPECT_EQ(macOS.at(HotkeyAction::recordScreen), combo(26, 3));

    const HotkeyMap own = HotkeyPreset(HotkeyPreset::lumenframe).combos();
    EXPECT_EQ(own, defaultHotkeyMap());
    // at() throws for a missing key, so an action left out of the map fails the test as well.
    for (HotkeyAction action : HotkeyAction::allCases)
        EXPECT_EQ(own.at(action), action.defaultCombo());
}

TEST(KeyCodes, NamesHoldExactlyTheSixtyThreeKeys)
{
    const auto &names = KeyCodes::names();
    EXPECT_EQ(names.size(), 63u);
    // The set collapses repeats, so a size of 63 proves that no two keys share a name.
    std::set<QString> distinct;
    for (const auto &[code, name] : names)
        distinct.insert(name);
    EXPECT_EQ(distinct.size(), 63u);

    // Codes without a name answer nullopt here; the question mark belongs to displayString()
    // alone.
    const struct {
        quint16 code;
        std::optional<QString> name;
    } cases[] = {
        {0, QStringLiteral("A")},    {6, QStringLiteral("Z")},      {29, QStringLiteral("0")},
        {25, QStringLiteral("9")},   {27, QStringLiteral("-")},     {50, QStringLiteral("`")},
        {39, QStringLiteral("'")},   {49, QStringLiteral("Space")}, {36, QStringLiteral("↩")},
        {122, QStringLiteral("F1")}, {111, QStringLiteral("F12")},  {53, std::nullopt},
        {10, std::nullopt},          {123, std::nullopt},           {82, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeyCodes::name(c.code), c.name) << c.code;
}

TEST(SystemShortcuts, ReservedAreTheFourMacOSCombinations)
{
    const auto &reserved = SystemShortcuts::reserved();
    ASSERT_EQ(reserved.size(), 4u);
    // Each entry must be found by its own combination under its own name. Being reserved does not
    // make a combination invalid: the two checks are separate, and a caller that cares about both
    // has to ask both.
    for (const auto &r : reserved) {
        EXPECT_EQ(r.combo.systemConflict(), r.name);
        EXPECT_TRUE(r.combo.isValidGlobalShortcut());
    }
}

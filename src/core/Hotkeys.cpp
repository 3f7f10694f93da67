/*
 * Converts shortcuts between stored JSON, display text and built-in defaults, and judges whether a
 * combination may be bound. A stored entry passes through fromJson, which checks only its form;
 * isValidGlobalShortcut and systemConflict are separate questions for the caller to ask
 * afterwards. Presets build their maps by asking each action for its combination. The key name and
 * reserved tables are built on first use and then shared by reference, and the key names decide
 * both what is displayed and which keys are bindable.
 */
#include "Hotkeys.h"

#include <cmath>

namespace lumenframe {

namespace {

// The bits add up to 3 here (2 | 1) and to 9 for shift with command (8 | 1).
constexpr KeyModifiers optionCommand = KeyModifiers::option | KeyModifiers::command;
constexpr KeyModifiers shiftCommand = KeyModifiers::shift | KeyModifiers::command;

// A JSON number that is a whole number within [lo, hi]; JSON numbers are doubles, so 3.0 counts and
// 3.5 does not.
std::optional<qint64> wholeNumber(const QJsonValue &value, double lo, double hi)
{
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // The range test must come before the cast below, because converting a double outside the
    // range of qint64 is undefined. The finite test also turns away NaN, which would pass both
    // range comparisons.
    if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d > hi) return std::nullopt;
    // toInteger keeps full precision when the document held an integer.
    return value.toInteger(static_cast<qint64>(d));
}

} // namespace

// Each modifier is tested on its own, so bits without a name leave no trace in the text. Key code
// 21 with modifiers 3 reads "⌥⌘4".
QString KeyCombo::displayString() const
{
    QString text;
    if (modifiers.contains(KeyModifiers::control)) text += QStringLiteral("⌃");
    if (modifiers.contains(KeyModifiers::option)) text += QStringLiteral("⌥");
    if (modifiers.contains(KeyModifiers::shift)) text += QStringLiteral("⇧");
    if (modifiers.contains(KeyModifiers::command)) text += QStringLiteral("⌘");
    // Escape (53) has a constant but no entry in the name table, so it shows as "?" and
    // isValidGlobalShortcut refuses it.
    text += KeyCodes::name(keyCode).value_or(QStringLiteral("?"));
    return text;
}

bool KeyCombo::isValidGlobalShortcut() const
{
    const bool hasPrimary = modifiers.contains(KeyModifiers::command) || modifiers.contains(KeyModifiers::option) ||
                            modifiers.contains(KeyModifiers::control);
    return hasPrimary && KeyCodes::name(keyCode).has_value();
}

std::optional<QString> KeyCombo::systemConflict() const
{
    // Equality covers the whole modifier value: ⌘Space is reported, but ⇧⌘Space is not, nor is
    // ⌘Space with an extra unnamed bit set.
    for (const auto &reserved : SystemShortcuts::reserved()) {
        if (reserved.combo == *this) return reserved.name;
    }
    return std::nullopt;
}

QJsonObject KeyCombo::toJson() const
{
    return QJsonObject{{QStringLiteral("keyCode"), int(keyCode)}, {QStringLiteral("modifiers"), modifiers.rawValue}};
}

std::optional<KeyCombo> KeyCombo::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // A missing member reads as an undefined value, which is not a double, so wholeNumber rejects
    // it just like a string or a fraction.
    const auto keyCode = wholeNumber(object.value(QStringLiteral("keyCode")), 0, 65535);
    // 2^63 itself is not representable; the bound keeps the conversion defined.
    const auto modifiers =
        wholeNumber(object.value(QStringLiteral("modifiers")), -9223372036854775808.0, 9223372036854774784.0);
    if (!keyCode || !modifiers) return std::nullopt;
    // The bounds above make this narrowing lossless: 65536 has already been refused instead of
    // wrapping round to 0.
    return KeyCombo(quint16(*keyCode), KeyModifiers(*modifiers));
}

std::optional<HotkeyAction> HotkeyAction::fromRawValue(const QString &raw)
{
    // The scan relies on allCases and rawValue together, so an action left out of either cannot be
    // read back from its stored name.
    for (HotkeyAction action : allCases) {
        if (action.rawValue() == raw) return action;
    }
    return std::nullopt;
}

// These strings are identifiers in stored data. Changing one makes fromRawValue reject values
// saved under the old spelling; the wording shown to people is in title and can change freely.
QString HotkeyAction::rawValue() const
{
    // There is no default label, so compilers can warn when a new action lacks a case. The empty
    // return after the switch is reached only by a value outside the enumeration.
    switch (m_value) {
    case captureArea:
        return QStringLiteral("captureArea");
    case captureWindow:
        return QStringLiteral("captureWindow");
    case captureScreen:
        return QStringLiteral("captureScreen");
    case recordArea:
        return QStringLiteral("recordArea");
    case recordScreen:
        return QStringLiteral("recordScreen");
    }
    return {};
}

QString HotkeyAction::title() const
{
    switch (m_value) {
    case captureArea:
        return QStringLiteral("Capture Area");
    case captureWindow:
        return QStringLiteral("Capture Window");
    case captureScreen:
        return QStringLiteral("Capture Screen");
    case recordArea:
        return QStringLiteral("Record Area");
    case recordScreen:
        return QStringLiteral("Record Screen");
    }
    return {};
}

KeyCombo HotkeyAction::defaultCombo() const
{
    switch (m_value) {
    case captureArea:
        return {KeyCodes::ansi4, optionCommand};
    case captureWindow:
        return {KeyCodes::ansi5, optionCommand};
    case captureScreen:
        return {KeyCodes::ansi3, optionCommand};
    case recordArea:
        return {KeyCodes::ansi6, optionCommand};
    case recordScreen:
        return {KeyCodes::ansi7, optionCommand};
    }
    // This fallback is key code 0 without modifiers, a combination that isValidGlobalShortcut
    // refuses.
    return {};
}

KeyCombo HotkeyAction::macOSScreenshotCombo() const
{
    switch (m_value) {
    case captureArea:
        return {KeyCodes::ansi4, shiftCommand};
    case captureWindow:
        return {KeyCodes::ansi5, shiftCommand};
    case captureScreen:
        return {KeyCodes::ansi3, shiftCommand};
    // Both recordings repeat their defaultCombo keys, so the two presets differ only in the
    // captures: area is ⌥⌘4 in one and ⇧⌘4 in the other.
    case recordArea:
        return {KeyCodes::ansi6, optionCommand};
    case recordScreen:
        return {KeyCodes::ansi7, optionCommand};
    }
    return {};
}

HotkeyMap defaultHotkeyMap() { return HotkeyPreset(HotkeyPreset::lumenframe).combos(); }

std::optional<HotkeyPreset> HotkeyPreset::fromRawValue(const QString &raw)
{
    for (HotkeyPreset preset : allCases) {
        if (preset.rawValue() == raw) return preset;
    }
    return std::nullopt;
}

QString HotkeyPreset::rawValue() const
{
    // Anything other than lumenframe is named "macOS" here, and combos makes the same two-way
    // choice, so a further preset needs both places changed.
    return m_value == lumenframe ? QStringLiteral("lumenframe") : QStringLiteral("macOS");
}

HotkeyMap HotkeyPreset::combos() const
{
    HotkeyMap map;
    for (HotkeyAction action : HotkeyAction::allCases)
        map.emplace(action, m_value == lumenframe ? action.defaultCombo() : action.macOSScreenshotCombo());
    return map;
}

const std::map<quint16, QString> &KeyCodes::names()
{
    // A function-local static is initialized once, even with concurrent first calls, and the
    // returned reference stays valid while the program runs.
    static const std::map<quint16, QString> table = [] {
        std::map<quint16, QString> t;
        const std::pair<const char *, quint16> letters[] = {
            {"A", 0},  {"B", 11}, {"C", 8},  {"D", 2},  {"E", 14}, {"F", 3},  {"G", 5},  {"H", 4},  {"I", 34},
            {"J", 38}, {"K", 40}, {"L", 37}, {"M", 46}, {"N", 45}, {"O", 31}, {"P", 35}, {"Q", 12}, {"R", 15},
            {"S", 1},  {"T", 17}, {"U", 32}, {"V", 9},  {"W", 13}, {"X", 7},  {"Y", 16}, {"Z", 6},
        };
        // Codes follow key positions, not digit order: 5 is 23 and 6 is 22. They have to be listed
        // and cannot be computed from the character.
        const std::pair<const char *, quint16> digits[] = {
            {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21},
            {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25},
        };
        const std::pair<const char *, quint16> punctuation[] = {
            {"-", 27},  {"=", 24}, {"[", 33}, {"]", 30}, {";", 41}, {"'", 39},
            {"\\", 42}, {",", 43}, {".", 47}, {"/", 44}, {"`", 50},
        };
        const std::pair<const char *, quint16> named[] = {
            {"Space", 49}, {"↩", 36},  {"⇥", 48},  {"⌫", 51},   {"F1", 122}, {"F2", 120},  {"F3", 99},   {"F4", 118},
            {"F5", 96},    {"F6", 97}, {"F7", 98}, {"F8", 100}, {"F9", 101}, {"F10", 109}, {"F11", 103}, {"F12", 111},
        };
        for (const auto &[n, code] : letters)
            t.emplace(code, QString::fromUtf8(n));
        for (const auto &[n, code] : digits)
            t.emplace(code, QString::fromUtf8(n));
        for (const auto &[n, code] : punctuation)
            t.emplace(code, QString::fromUtf8(n));
        // Some of these names are symbols outside ASCII, hence fromUtf8. As emplace keeps the
        // first entry for a code, a duplicate added later would be dropped silently.
        for (const auto &[n, code] : named)
            t.emplace(code, QString::fromUtf8(n));
        return t;
    }();
    return table;
}

std::optional<QString> KeyCodes::name(quint16 keyCode)
{
    const auto &table = names();
    const auto it = table.find(keyCode);
    // An absent name is a normal answer: displayString turns it into "?" and isValidGlobalShortcut
    // into a refusal.
    if (it == table.end()) return std::nullopt;
    return it->second;
}

const std::vector<SystemShortcuts::Reserved> &SystemShortcuts::reserved()
{
    // systemConflict returns the name of the first equal entry, so each combination needs only one
    // row, with its exact modifiers.
    static const std::vector<Reserved> table{
        {{KeyCodes::space, KeyModifiers::command}, QStringLiteral("Spotlight (⌘Space)")},
        {{KeyCodes::space, KeyModifiers::control}, QStringLiteral("Input sources (⌃Space)")},
        {{KeyCodes::tab, KeyModifiers::command}, QStringLiteral("App switcher (⌘Tab)")},
        {{KeyCodes::q, KeyModifiers::command}, QStringLiteral("Quit (⌘Q)")},
    };
    return table;
}

} // namespace lumenframe

#pragma once

// The value types and tables behind the five global shortcuts. Everything here is a plain value or a
// table built once; nothing is read from or written to the system.
//
// Key codes are macOS virtual key codes (ANSI positions) and modifiers are the stored bits below: the
// stored "hotkeys" value is a file format, so the model keeps them as they are and only the platform
// layer (platform/KeyTable.h) translates them to X keys.

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace lumenframe {

// The modifier set of a shortcut. Any integer is a valid raw value: bits no member names are kept and
// take part in equality, but no rule reads them.
struct KeyModifiers {
    qint64 rawValue = 0;

    constexpr KeyModifiers() = default;
    constexpr explicit KeyModifiers(qint64 raw) : rawValue(raw) {}

    static const KeyModifiers command; // 1
    static const KeyModifiers option;  // 2
    static const KeyModifiers control; // 4
    static const KeyModifiers shift;   // 8

    // True when every bit of `other` is set here.
    constexpr bool contains(KeyModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }

    friend constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b)
    {
        return KeyModifiers(a.rawValue | b.rawValue);
    }
    friend constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b)
    {
        return KeyModifiers(a.rawValue & b.rawValue);
    }
    friend constexpr bool operator==(KeyModifiers, KeyModifiers) = default;
};

inline constexpr KeyModifiers KeyModifiers::command{1};
inline constexpr KeyModifiers KeyModifiers::option{2};
inline constexpr KeyModifiers KeyModifiers::control{4};
inline constexpr KeyModifiers KeyModifiers::shift{8};

// A global shortcut: a macOS virtual key code plus its modifiers.
struct KeyCombo {
    quint16 keyCode = 0;
    KeyModifiers modifiers;

    constexpr KeyCombo() = default;
    constexpr KeyCombo(quint16 code, KeyModifiers mods) : keyCode(code), modifiers(mods) {}

    // "⌃⌥⇧⌘" for the modifiers present, always in that order, then the key's name or "?".
    QString displayString() const;
    // A modifier other than shift (command, option or control) and a key that has a name.
    bool isValidGlobalShortcut() const;
    // The name of the reserved combination equal to this one, if any.
    std::optional<QString> systemConflict() const;

    // The stored entry: {"keyCode": 0...65535, "modifiers": raw value}.
    QJsonObject toJson() const;
    // Both members are required and must be whole numbers, the key code within 0...65535; other
    // members are ignored.
    static std::optional<KeyCombo> fromJson(const QJsonValue &value);

    friend constexpr bool operator==(const KeyCombo &, const KeyCombo &) = default;
    friend constexpr bool operator<(const KeyCombo &a, const KeyCombo &b)
    {
        return a.keyCode != b.keyCode ? a.keyCode < b.keyCode : a.modifiers.rawValue < b.modifiers.rawValue;
    }
};

inline size_t qHash(const KeyCombo &combo, size_t seed = 0)
{
    return qHashMulti(seed, combo.keyCode, combo.modifiers.rawValue);
}

// The five actions a global shortcut can start. The position in `allCases` is the identifier the
// hot-key centre registers; the raw values name the members of the stored hot-key value.
class HotkeyAction {
public:
    enum Value : int { captureArea, captureWindow, captureScreen, recordArea, recordScreen };

    constexpr HotkeyAction(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<HotkeyAction, 5> allCases;
    // Exact, case-sensitive match against the raw values.
    static std::optional<HotkeyAction> fromRawValue(const QString &raw);

    // The position in `allCases`.
    constexpr int index() const { return int(m_value); }
    QString rawValue() const;
    QString title() const;
    constexpr bool isRecording() const { return m_value == recordArea || m_value == recordScreen; }
    KeyCombo defaultCombo() const;
    // The keys of macOS's own screenshot shortcuts for the three captures; the default recording keys
    // for the two recordings.
    KeyCombo macOSScreenshotCombo() const;

private:
    Value m_value;
};

inline constexpr std::array<HotkeyAction, 5> HotkeyAction::allCases{
    HotkeyAction::captureArea, HotkeyAction::captureWindow, HotkeyAction::captureScreen, HotkeyAction::recordArea,
    HotkeyAction::recordScreen};

inline size_t qHash(HotkeyAction action, size_t seed = 0) { return ::qHash(action.index(), seed); }

// The bindings of all actions, in `allCases` order when iterated.
using HotkeyMap = std::map<HotkeyAction, KeyCombo>;

// Every action bound to its default combination.
HotkeyMap defaultHotkeyMap();

// The two ready-made sets of shortcuts.
class HotkeyPreset {
public:
    enum Value : int { lumenframe, macOS };

    constexpr HotkeyPreset(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<HotkeyPreset, 2> allCases;
    static std::optional<HotkeyPreset> fromRawValue(const QString &raw);

    QString rawValue() const;
    // Every action mapped to a combination.
    HotkeyMap combos() const;

private:
    Value m_value;
};

inline constexpr std::array<HotkeyPreset, 2> HotkeyPreset::allCases{HotkeyPreset::lumenframe, HotkeyPreset::macOS};

// macOS virtual key codes that have a display name, and a few the application refers to by name.
namespace KeyCodes {
inline constexpr quint16 ansi3 = 20;
inline constexpr quint16 ansi4 = 21;
inline constexpr quint16 ansi5 = 23;
inline constexpr quint16 ansi6 = 22;
inline constexpr quint16 ansi7 = 26;
inline constexpr quint16 space = 49;
inline constexpr quint16 tab = 48;
inline constexpr quint16 escape = 53;
inline constexpr quint16 q = 12;

// Key code to display name, exactly the 63 named keys.
const std::map<quint16, QString> &names();
std::optional<QString> name(quint16 keyCode);
} // namespace KeyCodes

// The combinations macOS keeps for itself and the application refuses to bind.
namespace SystemShortcuts {
struct Reserved {
    KeyCombo combo;
    QString name;
};
const std::vector<Reserved> &reserved();
} // namespace SystemShortcuts

} // namespace lumenframe

template <> struct std::hash<lumenframe::KeyCombo> {
    size_t operator()(const lumenframe::KeyCombo &combo) const noexcept { return lumenframe::qHash(combo); }
};
template <> struct std::hash<lumenframe::HotkeyAction> {
    size_t operator()(lumenframe::HotkeyAction action) const noexcept { return std::hash<int>()(action.index()); }
};

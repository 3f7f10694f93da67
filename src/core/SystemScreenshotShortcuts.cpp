/*
 * Turns a nested preferences map into a hash from key combination to the shortcut it triggers.
 * enabled() walks the table from entries(), looks up each id as decimal text and passes the member
 * it finds to the helpers, which decide whether it is on and which keys it binds. Malformed input
 * raises no error: the helpers give an empty or neutral answer, and enabled() then uses the
 * default combination. The JSON overload and readCurrent() build a variant map and take the same
 * path.
 */
#include "SystemScreenshotShortcuts.h"

#include <QMetaType>
#include <QVariantList>

#include <cmath>
#include <limits>

namespace lumenframe::SystemScreenshotShortcuts {

namespace {

constexpr KeyModifiers shiftCommand = KeyModifiers::shift | KeyModifiers::command;
constexpr KeyModifiers controlShiftCommand = KeyModifiers::control | KeyModifiers::shift | KeyModifiers::command;

// macOS event modifier flags and the modifiers they stand for; every other bit is dropped.
constexpr struct {
    qint64 flag;
    KeyModifiers modifier;
} eventFlags[] = {
    {0x20000, KeyModifiers::shift},
    {0x40000, KeyModifiers::control},
    {0x80000, KeyModifiers::option},
    {0x100000, KeyModifiers::command},
};

// A missing key arrives as an invalid QVariant and ends in the default branch, so callers treat
// absent and wrongly typed values alike.
std::optional<QVariantMap> textKeyedMap(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return value.toMap();
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    default:
        return std::nullopt;
    }
}

// Bool and text are left out although QVariant could convert them, so flags stored as the string
// "131072" are not accepted.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A number's integer value (fractions cut toward zero); nothing for a value no 64-bit integer holds.
std::optional<qint64> integerValue(const QVariant &value)
{
    if (!isNumber(value)) return std::nullopt;
    // Unsigned values are checked before the cast, since one above the qint64 maximum would turn
    // negative.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = std::trunc(value.toDouble());
        // The upper bound is exclusive because 2^63 is exact as a double while 2^63 - 1 is not;
        // casting a value outside the range, or a NaN, would be undefined.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return qint64(d);
    }
    return value.toLongLong();
}

bool switchedOff(const QVariantMap &member)
{
    const auto it = member.constFind(QStringLiteral("enabled"));
    if (it == member.constEnd()) return false;
    if (it->typeId() == QMetaType::Bool) return !it->toBool();
    // Compared as a double, so 0.5 still counts as on.
    if (isNumber(*it)) return it->toDouble() == 0;
    return false;
}

// The combination a member binds through value.parameters = [character, keyCode, flags].
std::optional<KeyCombo> boundCombo(const QVariantMap &member)
{
    const auto value = textKeyedMap(member.value(QStringLiteral("value")));
    if (!value) return std::nullopt;
    const QVariant parametersValue = value->value(QStringLiteral("parameters"));
    if (parametersValue.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList parameters = parametersValue.toList();
    if (parameters.size() < 3) return std::nullopt;
    const auto keyCode = integerValue(parameters.at(1));
    const auto flags = integerValue(parameters.at(2));
    // The range check keeps the quint16 cast from wrapping: 65536 would otherwise become key code
    // 0.
    if (!keyCode || *keyCode < 0 || *keyCode > 65535 || !flags) return std::nullopt;
    KeyModifiers modifiers;
    // Flags of 0x120000 contain 0x20000 and 0x100000, which gives shift and command.
    for (const auto &f : eventFlags) {
        if (*flags & f.flag) modifiers = modifiers | f.modifier;
    }
    return KeyCombo(quint16(*keyCode), modifiers);
}

} // namespace

const std::vector<Entry> &entries()
{
    static const std::vector<Entry> table{
        {28, QStringLiteral("Save picture of screen as a file"), {KeyCodes::ansi3, shiftCommand}},
        {29, QStringLiteral("Copy picture of screen to the clipboard"), {KeyCodes::ansi3, controlShiftCommand}},
        {30, QStringLiteral("Save picture of selected area as a file"), {KeyCodes::ansi4, shiftCommand}},
        {31, QStringLiteral("Copy picture of selected area to the clipboard"), {KeyCodes::ansi4, controlShiftCommand}},
        {184, QStringLiteral("Screenshot and recording options"), {KeyCodes::ansi5, shiftCommand}},
        {181, QStringLiteral("Save picture of the Touch Bar as a file"), {KeyCodes::ansi6, shiftCommand}},
        {182, QStringLiteral("Copy picture of the Touch Bar to the clipboard"), {KeyCodes::ansi6, controlShiftCommand}},
    };
    return table;
}

// Looks at the defaults alone, so a shortcut the user has moved or switched off still matches on
// its original keys.
bool isScreenshotCombo(const KeyCombo &combo)
{
    for (const Entry &entry : entries()) {
        if (entry.defaultCombo == combo) return true;
    }
    return false;
}

EnabledMap enabled(const std::optional<QVariantMap> &symbolicHotKeys)
{
    EnabledMap result;
    for (const Entry &entry : entries()) {
        std::optional<QVariantMap> member;
        if (symbolicHotKeys) member = textKeyedMap(symbolicHotKeys->value(QString::number(entry.id)));
        if (!member) {
            result.insert(entry.defaultCombo, entry);
            continue;
        }
        if (switchedOff(*member)) continue;
        // Unreadable parameters leave the shortcut on its default keys. If 29 is rebound to
        // shift-command-3 while 28 keeps that default, insert() replaces 28 and only 29 is
        // reported there.
        result.insert(boundCombo(*member).value_or(entry.defaultCombo), entry);
    }
    return result;
}

EnabledMap enabled(const QJsonObject &symbolicHotKeys) { return enabled(symbolicHotKeys.toVariantMap()); }

EnabledMap readCurrent()
{
    // The preferences of a desktop where every one of the seven is switched off.
    QVariantMap allOff;
    // Each id needs an explicit false, because an empty map would report them all as on.
    for (const Entry &entry : entries())
        allOff.insert(QString::number(entry.id), QVariantMap{{QStringLiteral("enabled"), false}});
    return enabled(allOff);
}

} // namespace lumenframe::SystemScreenshotShortcuts

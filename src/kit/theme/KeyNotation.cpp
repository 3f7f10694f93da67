/*
 * Words key combinations the way the desktop does, and rewrites key glyphs inside running text to
 * match. KeyTable gives the Qt key for a key code and QKeySequence the native text. caps() builds
 * the parts and text() joins them with "+"; inText() goes the other way first, from glyphs to
 * modifiers and a key code, then uses the same text().
 */
#include "theme/KeyNotation.h"

#include "KeyTable.h"

#include <QRegularExpression>

namespace lumenframe::KeyNotation {

namespace {

struct Glyph {
    QChar glyph;
    KeyModifiers modifier;
};

// The pattern in inText() accepts the same four glyphs. One accepted there but absent here would
// vanish from the text, as modifiersOf() skips what it does not find.
const Glyph modifierGlyphs[] = {
    {QChar(0x2303), KeyModifiers::control}, // ⌃
    {QChar(0x2325), KeyModifiers::option},  // ⌥
    {QChar(0x21E7), KeyModifiers::shift},   // ⇧
    {QChar(0x2318), KeyModifiers::command}, // ⌘
};

KeyModifiers modifiersOf(const QString &glyphs)
{
    KeyModifiers modifiers;
    for (const QChar c : glyphs) {
        for (const Glyph &g : modifierGlyphs) {
            if (g.glyph == c) modifiers = modifiers | g.modifier;
        }
    }
    return modifiers;
}

// The key code the model's name stands for.
std::optional<quint16> keyCodeNamed(const QString &name)
{
    for (const auto &[code, keyName] : KeyCodes::names()) {
        if (keyName.compare(name, Qt::CaseInsensitive) == 0) return code;
    }
    return std::nullopt;
}

// Modifiers alone, in the desktop's order ("Ctrl+Shift").
QString modifiersText(KeyModifiers modifiers)
{
    // The text of the modifiers on a key, less the key's own text.
    const QKeyCombination withKey(KeyTable::qtModifiers(modifiers), Qt::Key_A);
    // For control and shift this may read "Ctrl+Shift+A"; dropping the length of "A" leaves
    // "Ctrl+Shift+", and then the last "+" goes. No modifiers leave an empty string.
    const QString full = QKeySequence(withKey).toString(QKeySequence::NativeText);
    const QString key = QKeySequence(Qt::Key_A).toString(QKeySequence::NativeText);
    QString prefix = full.chopped(key.size());
    if (prefix.endsWith(u'+')) prefix.chop(1);
    return prefix;
}

} // namespace

QKeySequence sequence(const KeyCombo &combo)
{
    const std::optional<QKeyCombination> key = KeyTable::qtKey(combo.keyCode);
    if (!key) return {};
    // Modifiers that belong to the key itself are kept beside the combination's own.
    return QKeySequence(QKeyCombination(key->keyboardModifiers() | KeyTable::qtModifiers(combo.modifiers), key->key()));
}

QString text(const QKeySequence &keys) { return keys.toString(QKeySequence::NativeText); }

QString text(const KeyCombo &combo) { return caps(combo).join(u'+'); }

QStringList caps(const KeyCombo &combo)
{
    QStringList result;
    const QString modifiers = modifiersText(combo.modifiers);
    // Splitting an empty string would give one empty cap, hence the check.
    if (!modifiers.isEmpty()) result = modifiers.split(u'+');
    const std::optional<QKeyCombination> key = KeyTable::qtKey(combo.keyCode);
    // Added whole after the split, so a key whose own text is "+" stays one cap. A key without a
    // Qt counterpart shows its model name, or else "?".
    result << (key ? QKeySequence(*key).toString(QKeySequence::NativeText)
                   : KeyCodes::name(combo.keyCode).value_or(QStringLiteral("?")));
    return result;
}

QString modifierNames(KeyModifiers modifiers) { return modifiersText(modifiers); }

// Works in two passes, combinations first. Were lone glyphs replaced first, "⌘⌫" could become
// "⌘Backspace" and its "B" would be taken for the key. In the pattern F1[0-9] stands before
// F[1-9], or "⌘F12" would match as F1 and leave a "2" behind.
QString inText(const QString &text)
{
    // A run of modifier glyphs, then maybe a key: a named key, a key glyph, or one character that is
    // not a space. Sentence punctuation after a lone glyph ("⌘, ⌥ or ⌃") is not a key.
    static const QRegularExpression combination(
        QStringLiteral("([⌃⌥⇧⌘]+)(Space|F1[0-9]|F[1-9]|[↩⇥⌫]|[A-Za-z0-9=\\-\\[\\]'\\\\/`]|[,.;](?![\\s]|$))?"));
    static const QRegularExpression loneKey(QStringLiteral("[↩⇥⌫]"));
    QString out;
    qsizetype last = 0;
    auto it = combination.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const KeyModifiers modifiers = modifiersOf(m.captured(1));
        const std::optional<quint16> code = m.hasCaptured(2) ? keyCodeNamed(m.captured(2)) : std::nullopt;
        out += code ? KeyNotation::text(KeyCombo(*code, modifiers)) : modifiersText(modifiers);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // Key glyphs on their own ("⌫ deletes").
    QString result;
    // From here on `last` counts in `out`, whose positions differ from those in `text`.
    last = 0;
    auto keys = loneKey.globalMatch(out);
    while (keys.hasNext()) {
        const QRegularExpressionMatch m = keys.next();
        result += out.mid(last, m.capturedStart() - last);
        const std::optional<quint16> code = keyCodeNamed(m.captured(0));
        result += code ? KeyNotation::text(KeyCombo(*code, KeyModifiers())) : m.captured(0);
        last = m.capturedEnd();
    }
    return result + out.mid(last);
}

} // namespace lumenframe::KeyNotation

#pragma once

// How a user reads a key combination: the desktop's own notation (Qt's native text, "Ctrl+Alt+4"),
// the same in every view. The hot-key model keeps its own display text ("⌥⌘4"); views never show it.

#include "Hotkeys.h"

#include <QKeySequence>
#include <QString>
#include <QStringList>

namespace lumenframe::KeyNotation {

// The Qt key sequence a combination is pressed as on this desktop, or an empty sequence for a key code
// the keyboard has no key for.
QKeySequence sequence(const KeyCombo &combo);

// "Ctrl+Alt+4". A key without a desktop key keeps the model's name for it ("?" when it has none).
QString text(const KeyCombo &combo);
QString text(const QKeySequence &keys);

// One cap per modifier, in the desktop's order, then the key: {"Ctrl", "Alt", "4"}.
QStringList caps(const KeyCombo &combo);

// The desktop's names of modifiers, in its order: "Ctrl+Shift" for command and shift.
QString modifierNames(KeyModifiers modifiers);

// `text` with each combination and key glyph written in the model's notation ("⌥⌘4", "⇧", "⌫") put
// in the desktop's: "Undo (⌘Z)" reads "Undo (Ctrl+Z)", "⇧ for a square" reads "Shift for a square".
QString inText(const QString &text);

} // namespace lumenframe::KeyNotation

// Key combinations as a user of this desktop reads them: Qt's native notation, from the stored
// macOS key codes and modifier bits, and the model's glyph notation turned into it inside texts.
#include "theme/KeyNotation.h"
#include "Hotkeys.h"

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// Command is expected to read as Ctrl, option as Alt, shift as Shift and control as Meta. This
// pair therefore reads "Ctrl+Alt" and the next one "Ctrl+Shift", and the expected texts in this
// file rest on that mapping.
constexpr KeyModifiers optionCommand = KeyModifiers::option | KeyModifiers::command;
constexpr KeyModifiers shiftCommand = KeyModifiers::shift | KeyModifiers::command;

} // namespace

TEST(KeyNotation, CombinationsReadInTheDesktopsNotation)
{
    // Modifiers come out in the fixed order Meta, Ctrl, Alt, Shift, however the bits were
    // combined, and the key comes last. Bare numbers are macOS key codes: 0 is A, 43 the comma, 36
    // Return, 51 Backspace, 122 F1. A code with no known key, 0xFFFF here, still keeps its
    // modifiers and shows "?" for the key.
    const struct {
        KeyCombo combo;
        const char *text;
    } cases[] = {
        {KeyCombo(KeyCodes::ansi4, optionCommand), "Ctrl+Alt+4"},
        {KeyCombo(KeyCodes::ansi3, shiftCommand), "Ctrl+Shift+3"},
        {KeyCombo(43, KeyModifiers::command), "Ctrl+,"},
        {KeyCombo(KeyCodes::q, KeyModifiers::command), "Ctrl+Q"},
        {KeyCombo(KeyCodes::space, KeyModifiers::control), "Meta+Space"},
        {KeyCombo(0, KeyModifiers::control | KeyModifiers::option | KeyModifiers::shift | KeyModifiers::command),
         "Meta+Ctrl+Alt+Shift+A"},
        {KeyCombo(36, KeyModifiers::command), "Ctrl+Return"},
        {KeyCombo(51, KeyModifiers::option), "Alt+Backspace"},
        {KeyCombo(48, KeyModifiers::command), "Ctrl+Tab"},
        {KeyCombo(122, KeyModifiers::command), "Ctrl+F1"},
        {KeyCombo(111, optionCommand), "Ctrl+Alt+F12"},
        {KeyCombo(50, KeyModifiers::command), "Ctrl+`"},
        {KeyCombo(0xFFFF, KeyModifiers::command), "Ctrl+?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.combo.displayString().toStdString());
        EXPECT_EQ(KeyNotation::text(c.combo), QString::fromUtf8(c.text));
        // Joining the caps with "+" must give the same text, which ties the two functions
        // together: a change to the order or the key names in one has to reach the other.
        EXPECT_EQ(KeyNotation::caps(c.combo).join(u'+'), QString::fromUtf8(c.text));
    }
}

TEST(KeyNotation, TheSequenceIsTheOneQtMatchesKeysAgainst)
{
    EXPECT_EQ(KeyNotation::sequence(KeyCombo(KeyCodes::ansi4, optionCommand)),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_4));
    EXPECT_EQ(KeyNotation::sequence(KeyCombo(43, KeyModifiers::command)), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // An unknown key is readable as "Ctrl+?" but has no sequence to match. Callers have to expect
    // an empty QKeySequence for it, even though the text is not empty.
    EXPECT_TRUE(KeyNotation::sequence(KeyCombo(0xFFFF, KeyModifiers::command)).isEmpty());
}

TEST(KeyNotation, CapsAreOnePerKey)
{
    EXPECT_EQ(KeyNotation::caps(KeyCombo(KeyCodes::ansi4, optionCommand)), (QStringList{"Ctrl", "Alt", "4"}));
    // Without modifiers there is one cap alone, with no empty entry before it.
    EXPECT_EQ(KeyNotation::caps(KeyCombo(KeyCodes::space, KeyModifiers())), (QStringList{"Space"}));
    EXPECT_EQ(KeyNotation::caps(KeyCombo(43, KeyModifiers::command)), (QStringList{"Ctrl", ","}));
}

TEST(KeyNotation, TextsWithTheModelsGlyphsReadInTheDesktopsNotation)
{
    // Glyphs followed by a key become a joined combination with the modifiers put in the desktop's
    // order, so "⇧⌘Z" turns into "Ctrl+Shift+Z". A glyph standing alone becomes just its name. The
    // comma depends on its surroundings: in "(⌘,)" it is the key and gives "Ctrl+,", in "⌘, ⌥ or
    // ⌃" it is punctuation and gives "Ctrl, Alt or Meta". Text without glyphs, including the word
    // "esc", passes through unchanged.
    const struct {
        const char *model;
        const char *shown;
    } cases[] = {
        {"Undo (⌘Z)", "Undo (Ctrl+Z)"},
        {"Redo (⇧⌘Z)", "Redo (Ctrl+Shift+Z)"},
        {"Upload to Cairnpost and copy the result (⌘U)", "Upload to Cairnpost and copy the result (Ctrl+U)"},
        {"⌥⌘4 area · ⌥⌘5 window · ⌥⌘3 screen", "Ctrl+Alt+4 area · Ctrl+Alt+5 window · Ctrl+Alt+3 screen"},
        {"⇧⌘4 area · ⇧⌘5 window · ⇧⌘3 screen", "Ctrl+Shift+4 area · Ctrl+Shift+5 window · Ctrl+Shift+3 screen"},
        {"Use ⌘, ⌥ or ⌃ with a key", "Use Ctrl, Alt or Meta with a key"},
        {"Taken by Quit (⌘Q)", "Taken by Quit (Ctrl+Q)"},
        {"Input sources (⌃Space)", "Input sources (Meta+Space)"},
        {"Settings (⌘,)", "Settings (Ctrl+,)"},
        {"Drag to draw an arrow · ⇧ snaps to 45°", "Drag to draw an arrow · Shift snaps to 45°"},
        {"Click a mark to select · drag to move · ⌫ deletes",
         "Click a mark to select · drag to move · Backspace deletes"},
        {"Click to type · ↩ to place · esc to discard", "Click to type · Return to place · esc to discard"},
        {"⇧", "Shift"},
        {"Drag to draw by hand", "Drag to draw by hand"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(KeyNotation::inText(QString::fromUtf8(c.model)), QString::fromUtf8(c.shown));
    }
}

// The keypad's digits are keys of their own: "Ctrl+Num+1" is not Ctrl+1, neither as read nor as pressed.
TEST(KeyNotation, AKeypadDigitIsReadAndMatchedAsTheKeypadsOwn)
{
    // Both codes stand for the digit 1, one on the keypad and one in the top row, so the pair
    // differs only in where the key sits.
    constexpr quint16 keypad1 = 83;
    constexpr quint16 row1 = 18;
    const KeyCombo keypad(keypad1, KeyModifiers::command);
    const KeyCombo row(row1, KeyModifiers::command);
    EXPECT_EQ(KeyNotation::text(keypad), QStringLiteral("Ctrl+Num+1"));
    // "Num+1" is a single cap although it contains a plus. Splitting the text "Ctrl+Num+1" at each
    // "+" would wrongly give three caps, so caps cannot be derived from the text that way.
    EXPECT_EQ(KeyNotation::caps(keypad), (QStringList{"Ctrl", "Num+1"}));
    EXPECT_EQ(KeyNotation::text(row), QStringLiteral("Ctrl+1"));
    // The keypad modifier is the only thing that separates this sequence from the top row's; both
    // use Qt::Key_1.
    EXPECT_EQ(KeyNotation::sequence(keypad), QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_1)));
    EXPECT_NE(KeyNotation::sequence(keypad), KeyNotation::sequence(row));
    // A press on the keypad matches the keypad's combination only.
    const QKeySequence pressed(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_1));
    EXPECT_EQ(pressed.matches(KeyNotation::sequence(keypad)), QKeySequence::ExactMatch);
    EXPECT_EQ(pressed.matches(KeyNotation::sequence(row)), QKeySequence::NoMatch);
}

/*
 * Checks the table that ties macOS key codes to X keysyms and evdev codes, and the modifier masks
 * that go with them in X and Qt. Lookups run in both directions, so a key that leaves as an X key
 * must come back as the same macOS code. Literal positions then pin the table to known values,
 * since a round trip alone would also pass with two keys swapped. Input without a macOS key must
 * give no value, because 0 is itself a code, that of the A key.
 */
#include "KeyTable.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <gtest/gtest.h>

#include <set>

using namespace lumenframe;

TEST(KeyTable, EveryNamedKeyHasAnXKeyAndComesBack)
{
    for (const auto &[code, name] : KeyCodes::names()) {
        const auto sym = KeyTable::keysym(code);
        ASSERT_TRUE(sym.has_value()) << name.toStdString();
        EXPECT_EQ(KeyTable::macKeyCode(*sym), code) << name.toStdString();
        const auto evdev = KeyTable::evdevCode(code);
        ASSERT_TRUE(evdev.has_value()) << name.toStdString();
        EXPECT_EQ(KeyTable::macKeyCodeForEvdev(*evdev), code) << name.toStdString();
        // X keycodes under the evdev rules are the evdev code plus 8: the 4 key has evdev code 5
        // and X keycode 13.
        EXPECT_EQ(KeyTable::macKeyCodeForXKeycode(*evdev + 8u), code) << name.toStdString();
    }
}

TEST(KeyTable, EntriesAreOneToOne)
{
    // insert() reports false in `second` for a value already present. A value used twice would
    // leave the reverse lookup with two macOS keys to choose from.
    std::set<quint16> macCodes, evdevCodes;
    std::set<quint32> keysyms;
    for (const auto &key : KeyTable::keys()) {
        EXPECT_TRUE(macCodes.insert(key.macKeyCode).second) << key.macKeyCode;
        EXPECT_TRUE(keysyms.insert(key.keysym).second) << key.macKeyCode;
        EXPECT_TRUE(evdevCodes.insert(key.evdev).second) << key.macKeyCode;
    }
}

TEST(KeyTable, KnownPositions)
{
    const struct {
        quint16 mac;
        quint32 keysym;
        quint32 xKeycode; // under the evdev rules, as Xvfb uses them
    } cases[] = {
        {21, XK_4, 13},     {0, XK_a, 38},          {12, XK_q, 24},         {49, XK_space, 65}, {53, XK_Escape, 9},
        {48, XK_Tab, 23},   {36, XK_Return, 36},    {51, XK_BackSpace, 22}, {122, XK_F1, 67},   {111, XK_F12, 96},
        {50, XK_grave, 49}, {42, XK_backslash, 51}, {123, XK_Left, 113},    {126, XK_Up, 111},  {76, XK_KP_Enter, 104},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KeyTable::keysym(c.mac), c.keysym) << c.mac;
        EXPECT_EQ(KeyTable::macKeyCodeForXKeycode(c.xKeycode), c.mac) << c.mac;
    }
}

TEST(KeyTable, UnknownXKeysNeverBecomeCodeZero)
{
    // Keys with no macOS code: modifiers themselves, Print, Pause, media keys, unknown keysyms, 0.
    for (quint32 sym : {quint32(XK_Print), quint32(XK_Pause), quint32(XK_Shift_L), quint32(XK_Control_L),
                        quint32(XK_Super_L), quint32(XK_Menu), quint32(XK_VoidSymbol), quint32(0), quint32(0x1008FF11)})
        EXPECT_EQ(KeyTable::macKeyCode(sym), std::nullopt) << sym;
    // 0 and 7 lie below the offset of 8, where an unsigned subtraction would wrap round to a huge
    // number. 70000 doesn't fit in 16 bits, so it must not be cut down to some other key's code.
    for (quint32 keycode : {0u, 7u, 8u, 37u /* Control_L */, 50u /* Shift_L */, 107u /* Print */, 300u, 70000u})
        EXPECT_EQ(KeyTable::macKeyCodeForXKeycode(keycode), std::nullopt) << keycode;
    EXPECT_EQ(KeyTable::keysym(10), std::nullopt);
    EXPECT_EQ(KeyTable::keysym(65535), std::nullopt);
}

TEST(KeyTable, ShiftedKeysymsNameTheirKey)
{
    EXPECT_EQ(KeyTable::macKeyCode(XK_A), 0);
    EXPECT_EQ(KeyTable::macKeyCode(XK_Q), 12);
    // Shift+Tab arrives as this keysym, not as XK_Tab. It's written as a number because the two
    // keysym groups switched on above don't define it.
    EXPECT_EQ(KeyTable::macKeyCode(0xFE20 /* ISO_Left_Tab */), 48);
}

TEST(KeyTable, ModifierMapping)
{
    // Each row is checked both ways, for X and for Qt. The row for 15 spells the X masks as plain
    // numbers, Shift 1, Control 4, Mod1 8 and Mod4 64, so a wrong constant in KeyTable can't hide
    // behind its own name.
    const struct {
        qint64 mods;
        quint16 x;
        Qt::KeyboardModifiers qt;
    } cases[] = {
        {1, KeyTable::xControlMask, Qt::ControlModifier}, // ⌘ = Ctrl
        {2, KeyTable::xMod1Mask, Qt::AltModifier},        // ⌥ = Alt
        {4, KeyTable::xMod4Mask, Qt::MetaModifier},       // ⌃ = Super
        {8, KeyTable::xShiftMask, Qt::ShiftModifier},     // ⇧ = Shift
        {3, KeyTable::xControlMask | KeyTable::xMod1Mask, Qt::ControlModifier | Qt::AltModifier},
        {15, 1 | 4 | 8 | 64, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier},
        {0, 0, Qt::NoModifier},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KeyTable::xModifiers(KeyModifiers(c.mods)), c.x) << c.mods;
        EXPECT_EQ(KeyTable::keyModifiers(c.x), KeyModifiers(c.mods)) << c.mods;
        EXPECT_EQ(KeyTable::qtModifiers(KeyModifiers(c.mods)), c.qt) << c.mods;
        EXPECT_EQ(KeyTable::keyModifiers(c.qt), KeyModifiers(c.mods)) << c.mods;
    }
}

TEST(KeyTable, UnnamedBitsAndLockStateAreDropped)
{
    // 19 is 16 + 2 + 1: bit 16 names no modifier and is dropped, leaving command and option, thus
    // Control and Mod1.
    EXPECT_EQ(KeyTable::xModifiers(KeyModifiers(19)), KeyTable::xControlMask | KeyTable::xMod1Mask);
    const quint16 withLocks = KeyTable::xControlMask | KeyTable::xMod1Mask | KeyTable::xIgnoredMask | (1 << 8);
    EXPECT_EQ(KeyTable::keyModifiers(withLocks), KeyModifiers(3));
    EXPECT_EQ(KeyTable::keyModifiers(Qt::ControlModifier | Qt::KeypadModifier), KeyModifiers::command);
}

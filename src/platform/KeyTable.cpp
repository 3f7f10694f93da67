/*
 * Translates macOS key codes to and from X keysyms and evdev codes, and on to Qt keys, and
 * converts modifier sets between macOS, X and Qt. One table holds the keys: lookups by macOS code
 * scan it, while lookups by keysym or evdev code use hash indexes built from it on first use.
 * Modifiers go through a second, small table read in both directions. A key without a row gives an
 * empty optional, which callers have to handle.
 */
#include "KeyTable.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>
#include <linux/input-event-codes.h>

#include <unordered_map>

namespace lumenframe::KeyTable {

namespace {

// macOS virtual key code, US-layout keysym, evdev code.
const std::vector<Key> table = {
    {0, XK_a, KEY_A},
    {1, XK_s, KEY_S},
    {2, XK_d, KEY_D},
    {3, XK_f, KEY_F},
    {4, XK_h, KEY_H},
    {5, XK_g, KEY_G},
    {6, XK_z, KEY_Z},
    {7, XK_x, KEY_X},
    {8, XK_c, KEY_C},
    {9, XK_v, KEY_V},
    {11, XK_b, KEY_B},
    {12, XK_q, KEY_Q},
    {13, XK_w, KEY_W},
    {14, XK_e, KEY_E},
    {15, XK_r, KEY_R},
    {16, XK_y, KEY_Y},
    {17, XK_t, KEY_T},
    {18, XK_1, KEY_1},
    {19, XK_2, KEY_2},
    {20, XK_3, KEY_3},
    {21, XK_4, KEY_4},
    {22, XK_6, KEY_6},
    {23, XK_5, KEY_5},
    {24, XK_equal, KEY_EQUAL},
    {25, XK_9, KEY_9},
    {26, XK_7, KEY_7},
    {27, XK_minus, KEY_MINUS},
    {28, XK_8, KEY_8},
    {29, XK_0, KEY_0},
    {30, XK_bracketright, KEY_RIGHTBRACE},
    {31, XK_o, KEY_O},
    {32, XK_u, KEY_U},
    {33, XK_bracketleft, KEY_LEFTBRACE},
    {34, XK_i, KEY_I},
    {35, XK_p, KEY_P},
    {36, XK_Return, KEY_ENTER},
    {37, XK_l, KEY_L},
    {38, XK_j, KEY_J},
    {39, XK_apostrophe, KEY_APOSTROPHE},
    {40, XK_k, KEY_K},
    {41, XK_semicolon, KEY_SEMICOLON},
    {42, XK_backslash, KEY_BACKSLASH},
    {43, XK_comma, KEY_COMMA},
    {44, XK_slash, KEY_SLASH},
    {45, XK_n, KEY_N},
    {46, XK_m, KEY_M},
    {47, XK_period, KEY_DOT},
    {48, XK_Tab, KEY_TAB},
    {49, XK_space, KEY_SPACE},
    {50, XK_grave, KEY_GRAVE},
    {51, XK_BackSpace, KEY_BACKSPACE},
    {53, XK_Escape, KEY_ESC},
    {65, XK_KP_Decimal, KEY_KPDOT},
    {67, XK_KP_Multiply, KEY_KPASTERISK},
    {69, XK_KP_Add, KEY_KPPLUS},
    {71, XK_Num_Lock, KEY_NUMLOCK}, // keypad Clear sits where PC keyboards have Num Lock
    {75, XK_KP_Divide, KEY_KPSLASH},
    {76, XK_KP_Enter, KEY_KPENTER},
    {78, XK_KP_Subtract, KEY_KPMINUS},
    {81, XK_KP_Equal, KEY_KPEQUAL},
    {82, XK_KP_0, KEY_KP0},
    {83, XK_KP_1, KEY_KP1},
    {84, XK_KP_2, KEY_KP2},
    {85, XK_KP_3, KEY_KP3},
    {86, XK_KP_4, KEY_KP4},
    {87, XK_KP_5, KEY_KP5},
    {88, XK_KP_6, KEY_KP6},
    {89, XK_KP_7, KEY_KP7},
    {91, XK_KP_8, KEY_KP8},
    {92, XK_KP_9, KEY_KP9},
    {96, XK_F5, KEY_F5},
    {97, XK_F6, KEY_F6},
    {98, XK_F7, KEY_F7},
    {99, XK_F3, KEY_F3},
    {100, XK_F8, KEY_F8},
    {101, XK_F9, KEY_F9},
    {103, XK_F11, KEY_F11},
    {105, XK_F13, KEY_F13},
    {106, XK_F16, KEY_F16},
    {107, XK_F14, KEY_F14},
    {109, XK_F10, KEY_F10},
    {111, XK_F12, KEY_F12},
    {113, XK_F15, KEY_F15},
    {114, XK_Insert, KEY_INSERT}, // Help sits where PC keyboards have Insert
    {115, XK_Home, KEY_HOME},
    {116, XK_Prior, KEY_PAGEUP},
    {117, XK_Delete, KEY_DELETE},
    {118, XK_F4, KEY_F4},
    {119, XK_End, KEY_END},
    {120, XK_F2, KEY_F2},
    {121, XK_Next, KEY_PAGEDOWN},
    {122, XK_F1, KEY_F1},
    {123, XK_Left, KEY_LEFT},
    {124, XK_Right, KEY_RIGHT},
    {125, XK_Down, KEY_DOWN},
    {126, XK_Up, KEY_UP},
};

template <typename K> using Index = std::unordered_map<K, quint16>;

// The index is filled once, on the first call, and shared from then on. emplace keeps the entry
// already there, so if two rows had the same keysym the earlier one would win.
const Index<quint32> &byKeysym()
{
    static const Index<quint32> index = [] {
        Index<quint32> i;
        for (const Key &k : table)
            i.emplace(k.keysym, k.macKeyCode);
        // Upper-case letters lead to the same key as lower-case ones: XK_S finds the entry of
        // XK_s, code 1. at() throws when a letter is missing, so the table must keep all 26 letter
        // rows.
        for (quint32 upper = XK_A; upper <= XK_Z; ++upper)
            i.emplace(upper, i.at(upper - XK_A + XK_a));
        // Shift+Tab commonly arrives as this keysym instead of XK_Tab; 48 is the Tab row's code.
        i.emplace(XK_ISO_Left_Tab, 48);
        return i;
    }();
    return index;
}

// Needs no extra entries, unlike the keysym index: an evdev code names the physical key, whatever
// Shift does to its symbol.
const Index<quint16> &byEvdev()
{
    static const Index<quint16> index = [] {
        Index<quint16> i;
        for (const Key &k : table)
            i.emplace(k.evdev, k.macKeyCode);
        return i;
    }();
    return index;
}

// The pointer leads into the constant table, so it stays valid while the program runs; null means
// the code has no row.
const Key *find(quint16 macKeyCode)
{
    for (const Key &k : table) {
        if (k.macKeyCode == macKeyCode) return &k;
    }
    return nullptr;
}

struct ModifierPair {
    KeyModifiers modifier;
    quint16 x;
    Qt::KeyboardModifier qt;
};

// Command is paired with Control, and the macOS Control key with Mod4 and Qt's Meta. Both
// directions of conversion read these rows, so changing one changes the two together.
constexpr ModifierPair modifierPairs[] = {
    {KeyModifiers::command, xControlMask, Qt::ControlModifier},
    {KeyModifiers::option, xMod1Mask, Qt::AltModifier},
    {KeyModifiers::control, xMod4Mask, Qt::MetaModifier},
    {KeyModifiers::shift, xShiftMask, Qt::ShiftModifier},
};

} // namespace

const std::vector<Key> &keys() { return table; }

std::optional<quint32> keysym(quint16 macKeyCode)
{
    const Key *k = find(macKeyCode);
    return k ? std::optional<quint32>(k->keysym) : std::nullopt;
}

// Accepts more than keysym() gives back: XK_A leads to code 0, whose keysym is XK_a. Other shifted
// symbols, such as XK_exclam, have no entry and give nothing.
std::optional<quint16> macKeyCode(quint32 keysym)
{
    const auto &index = byKeysym();
    const auto it = index.find(keysym);
    return it == index.end() ? std::nullopt : std::optional<quint16>(it->second);
}

// Works from the row's keysym: ranges that run parallel to Qt's key values are computed, and the
// remaining keys are looked up by name.
std::optional<QKeyCombination> qtKey(quint16 macKeyCode)
{
    const Key *k = find(macKeyCode);
    if (!k) return std::nullopt;
    // Printable Latin-1 keysyms are their characters; Qt names a letter key by its upper case.
    if (k->keysym >= 0x20 && k->keysym <= 0x7e) {
        const char c = char(k->keysym);
        // Qt's values for these keys equal the ASCII codes, so digits and punctuation pass
        // unchanged, while 'a' (0x61) becomes 0x41, Qt::Key_A.
        return QKeyCombination(Qt::Key(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    // Function keys are consecutive on both sides: XK_F5 is 4 past XK_F1, which gives Qt::Key_F5.
    if (k->keysym >= XK_F1 && k->keysym <= XK_F35) return QKeyCombination(Qt::Key(Qt::Key_F1 + (k->keysym - XK_F1)));
    // Qt has no separate keypad digits; the keypad flag is what tells keypad 5 from the 5 of the
    // main row.
    if (k->keysym >= XK_KP_0 && k->keysym <= XK_KP_9)
        return QKeyCombination(Qt::KeypadModifier, Qt::Key(Qt::Key_0 + (k->keysym - XK_KP_0)));
    // These keysyms have no arithmetic relation to Qt's values. A new table row outside the ranges
    // above needs an entry here too, or qtKey() gives nothing for it.
    static const std::unordered_map<quint32, QKeyCombination> named = {
        {XK_Return, QKeyCombination(Qt::Key_Return)},
        {XK_Tab, QKeyCombination(Qt::Key_Tab)},
        {XK_BackSpace, QKeyCombination(Qt::Key_Backspace)},
        {XK_Escape, QKeyCombination(Qt::Key_Escape)},
        {XK_Num_Lock, QKeyCombination(Qt::Key_NumLock)},
        {XK_Insert, QKeyCombination(Qt::Key_Insert)},
        {XK_Delete, QKeyCombination(Qt::Key_Delete)},
        {XK_Home, QKeyCombination(Qt::Key_Home)},
        {XK_End, QKeyCombination(Qt::Key_End)},
        {XK_Prior, QKeyCombination(Qt::Key_PageUp)},
        {XK_Next, QKeyCombination(Qt::Key_PageDown)},
        {XK_Left, QKeyCombination(Qt::Key_Left)},
        {XK_Right, QKeyCombination(Qt::Key_Right)},
        {XK_Up, QKeyCombination(Qt::Key_Up)},
        {XK_Down, QKeyCombination(Qt::Key_Down)},
        {XK_KP_Decimal, QKeyCombination(Qt::KeypadModifier, Qt::Key_Period)},
        {XK_KP_Multiply, QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk)},
        {XK_KP_Add, QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)},
        {XK_KP_Divide, QKeyCombination(Qt::KeypadModifier, Qt::Key_Slash)},
        {XK_KP_Enter, QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)},
        {XK_KP_Subtract, QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus)},
        {XK_KP_Equal, QKeyCombination(Qt::KeypadModifier, Qt::Key_Equal)},
    };
    const auto it = named.find(k->keysym);
    return it == named.end() ? std::nullopt : std::optional<QKeyCombination>(it->second);
}

std::optional<quint16> evdevCode(quint16 macKeyCode)
{
    const Key *k = find(macKeyCode);
    return k ? std::optional<quint16>(k->evdev) : std::nullopt;
}

std::optional<quint16> macKeyCodeForEvdev(quint16 evdev)
{
    const auto &index = byEvdev();
    const auto it = index.find(evdev);
    return it == index.end() ? std::nullopt : std::optional<quint16>(it->second);
}

std::optional<quint16> macKeyCodeForXKeycode(quint32 xKeycode)
{
    // X keycodes are evdev codes plus 8. Below 8 the subtraction would wrap around, and above
    // 0xFFFF + 8 the cast would cut the number down to some other key's code. Keycode 38 becomes
    // 30, KEY_A, and so macOS code 0.
    if (xKeycode < 8 || xKeycode > 0xFFFF + 8) return std::nullopt;
    return macKeyCodeForEvdev(quint16(xKeycode - 8));
}

// An empty set gives 0; Command with Shift gives xControlMask | xShiftMask.
quint16 xModifiers(KeyModifiers modifiers)
{
    quint16 mask = 0;
    for (const auto &pair : modifierPairs) {
        if (modifiers.contains(pair.modifier)) mask |= pair.x;
    }
    return mask;
}

// State bits without a row, such as CapsLock, are ignored, so the result is the same whether or
// not the lock is on.
KeyModifiers keyModifiers(quint16 xState)
{
    KeyModifiers result;
    for (const auto &pair : modifierPairs) {
        if (xState & pair.x) result = result | pair.modifier;
    }
    return result;
}

Qt::KeyboardModifiers qtModifiers(KeyModifiers modifiers)
{
    Qt::KeyboardModifiers result;
    for (const auto &pair : modifierPairs) {
        if (modifiers.contains(pair.modifier)) result |= pair.qt;
    }
    return result;
}

// The keypad flag that qtKey() may add has no row here and is dropped; it belongs to the key, not
// to the held modifiers.
KeyModifiers keyModifiers(Qt::KeyboardModifiers modifiers)
{
    KeyModifiers result;
    for (const auto &pair : modifierPairs) {
        if (modifiers.testFlag(pair.qt)) result = result | pair.modifier;
    }
    return result;
}

} // namespace lumenframe::KeyTable

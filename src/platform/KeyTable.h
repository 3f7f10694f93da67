#pragma once

// The one table between the stored macOS key codes and modifier bits and the keys of an X11 desktop.
//
// Keys follow physical ANSI positions (as macOS virtual key codes do): each entry pairs a macOS code
// with the X keysym of that key on a US layout and its Linux evdev code (X keycode = evdev + 8 under
// the evdev rules every current X server uses). Modifiers map the way Qt itself maps them on macOS:
// ⌘ command = Ctrl, ⌥ option = Alt (Mod1), ⌃ control = Super (Mod4), ⇧ shift = Shift.
//
// Every lookup that can miss returns nothing: an X key without a macOS code never turns into code 0,
// which is the "A" key.

#include "Hotkeys.h"

#include <QKeyCombination>
#include <Qt>

#include <optional>
#include <vector>

namespace lumenframe::KeyTable {

struct Key {
    quint16 macKeyCode;
    quint32 keysym;
    quint16 evdev;
};

// X core modifier masks.
inline constexpr quint16 xShiftMask = 1 << 0;
inline constexpr quint16 xLockMask = 1 << 1;
inline constexpr quint16 xControlMask = 1 << 2;
inline constexpr quint16 xMod1Mask = 1 << 3; // Alt
inline constexpr quint16 xMod2Mask = 1 << 4; // NumLock on common keymaps
inline constexpr quint16 xMod4Mask = 1 << 6; // Super
// Lock state that must neither stop a shortcut from firing nor take part in a match.
inline constexpr quint16 xIgnoredMask = xLockMask | xMod2Mask;

// Every key the application can bind or trap, in macOS key code order.
const std::vector<Key> &keys();

// The keysym of a macOS key code, or nothing for a code without an X key.
std::optional<quint32> keysym(quint16 macKeyCode);
// The macOS key code of an X keysym. Upper-case letters and ISO_Left_Tab (shifted Tab) give the code
// of their key; nothing for any keysym the table lacks.
std::optional<quint16> macKeyCode(quint32 keysym);

// The Qt key of a macOS key code, as a keyboard on a US layout reports it (keypad keys carry the
// keypad modifier), or nothing for a code without an X key.
std::optional<QKeyCombination> qtKey(quint16 macKeyCode);

std::optional<quint16> evdevCode(quint16 macKeyCode);
std::optional<quint16> macKeyCodeForEvdev(quint16 evdev);
// An X keycode under the evdev rules (what QKeyEvent::nativeScanCode() reports on xcb).
std::optional<quint16> macKeyCodeForXKeycode(quint32 xKeycode);

// The X modifier mask of a modifier set; bits that name no modifier are dropped.
quint16 xModifiers(KeyModifiers modifiers);
// The modifier set of an X event state; lock state, mouse buttons and other modifiers are dropped.
KeyModifiers keyModifiers(quint16 xState);

Qt::KeyboardModifiers qtModifiers(KeyModifiers modifiers);
KeyModifiers keyModifiers(Qt::KeyboardModifiers modifiers);

} // namespace lumenframe::KeyTable

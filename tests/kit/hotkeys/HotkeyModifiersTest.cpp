/*
 * Checks how HotkeyCenter::modifiers() turns raw AppKit flags and Qt modifiers into KeyModifiers,
 * with no key registered.
 */
#include "keys/HotkeyCenter.h"

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

TEST(HotkeyCenter, ModifiersFromAppKitFlagsIgnoreOtherBits)
{
    struct Case {
        quint64 flags;
        KeyModifiers expected;
    };
    // The fifth row is 0x990000: command and option remain, while 0x10000 and 0x800000 are
    // dropped. Those two alone give an empty set.
    const Case cases[] = {
        {0x100000, KeyModifiers::command},
        {0x80000, KeyModifiers::option},
        {0x40000, KeyModifiers::control},
        {0x20000, KeyModifiers::shift},
        {0x100000 | 0x80000 | 0x10000 | 0x800000, KeyModifiers::command | KeyModifiers::option},
        {0x10000 | 0x800000, KeyModifiers()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotkeyCenter::modifiers(c.flags), c.expected) << std::hex << c.flags;
}

TEST(HotkeyCenter, ModifiersFromQtFollowTheDesktopMapping)
{
    // Control maps to command and Meta to control, so Ctrl+Alt on the desktop equals command with
    // option.
    EXPECT_EQ(HotkeyCenter::modifiers(Qt::ControlModifier | Qt::AltModifier),
              KeyModifiers::command | KeyModifiers::option);
    EXPECT_EQ(HotkeyCenter::modifiers(Qt::MetaModifier | Qt::ShiftModifier),
              KeyModifiers::control | KeyModifiers::shift);
}

} // namespace

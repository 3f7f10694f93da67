// The key table's positions against the keymap of a real X server (the test display's US layout).

#include "KeyTable.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenframe;

namespace {

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};

} // namespace

TEST(KeyTableOnX11, EveryNamedKeyAndEscapeSitAtTheirEvdevPositions)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "the x11 fixture runs this test on xcb";
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(x11->connection()));
    ASSERT_NE(symbols, nullptr);

    std::vector<quint16> codes{KeyCodes::escape};
    for (const auto &[code, name] : KeyCodes::names()) codes.push_back(code);
    for (quint16 code : codes) {
        const auto sym = KeyTable::keysym(code);
        const auto evdev = KeyTable::evdevCode(code);
        ASSERT_TRUE(sym && evdev) << code;
        std::unique_ptr<xcb_keycode_t, decltype(&free)> keycodes(xcb_key_symbols_get_keycode(symbols.get(), *sym), &free);
        ASSERT_NE(keycodes, nullptr) << "no X key for macOS key " << code;
        bool found = false;
        for (const xcb_keycode_t *k = keycodes.get(); *k != XCB_NO_SYMBOL; ++k) {
            found = found || *k == *evdev + 8;
            // Whatever key the server reports for the symbol comes back as the same macOS key.
            const auto back = KeyTable::macKeyCodeForXKeycode(*k);
            if (back) EXPECT_EQ(*back, code) << "X keycode " << int(*k);
        }
        EXPECT_TRUE(found) << "macOS key " << code << " is not at X keycode " << *evdev + 8;
    }
}

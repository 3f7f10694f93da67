#pragma once

// A window of another X client, filled with one colour: a connection of its own makes it, so the
// application does not count it among its own windows (which stills and recordings leave out), as it
// would not count another program's window. Override-redirect, so no window manager moves it.

#include <xcb/xcb.h>

#include <QRect>
#include <QRgb>

#include <cstdlib>

namespace lumenframe::test {

class ForeignWindow {
public:
    ForeignWindow(const QRect &geometry, QRgb colour)
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        w = xcb_generate_id(c);
        const uint32_t values[] = {pixel(colour), 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(geometry.x()), int16_t(geometry.y()),
                          uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, w);
        sync();
    }
    ~ForeignWindow()
    {
        if (w) xcb_destroy_window(c, w);
        xcb_disconnect(c);
    }
    ForeignWindow(const ForeignWindow &) = delete;
    ForeignWindow &operator=(const ForeignWindow &) = delete;

    bool isOpen() const { return w != 0; }

    // Repaints the window in another colour; returns once the server has done it.
    void setColour(QRgb colour)
    {
        const uint32_t value = pixel(colour);
        xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &value);
        xcb_clear_area(c, 0, w, 0, 0, 0, 0);
        sync();
    }

    // Puts the window below every other.
    void lower()
    {
        const uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        sync();
    }

private:
    // The 24-bit TrueColor pixel of the colour, as Xvfb's default visual lays it out.
    static uint32_t pixel(QRgb colour) { return colour & 0xffffffu; }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t *c = nullptr;
    xcb_window_t w = 0;
};

} // namespace lumenframe::test

#pragma once

// Looks at the test desktop from outside the application, as a user's eyes and fingers would: whether
// a program's icon sits in trayer's panel, whether a global key combination is taken, whether a window
// covers the screen; and presses keys through XTEST. A connection of its own, so it also serves a
// process that launches the application and has no Qt display of its own.

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <optional>

namespace lumenframe::test {

class DesktopProbe {
public:
    DesktopProbe() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~DesktopProbe() { xcb_disconnect(m_connection); }
    DesktopProbe(const DesktopProbe &) = delete;
    DesktopProbe &operator=(const DesktopProbe &) = delete;

    bool ok() const { return !xcb_connection_has_error(m_connection); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    QByteArray windowClass(xcb_window_t window) const
    {
        auto cookie = xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        QByteArray value;
        if (reply) {
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
            free(reply);
        }
        return value;
    }

    QList<xcb_window_t> children(xcb_window_t window) const
    {
        QList<xcb_window_t> list;
        xcb_query_tree_reply_t *reply =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!reply) return list;
        const xcb_window_t *c = xcb_query_tree_children(reply);
        for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
            list << c[i];
        free(reply);
        return list;
    }

    // The first window below `top` (breadth first) whose class contains `name` and that passes `accept`.
    template <typename Accept>
    std::optional<xcb_window_t> find(xcb_window_t top, const QByteArray &name, Accept accept) const
    {
        QList<xcb_window_t> pending{top};
        while (!pending.isEmpty()) {
            const xcb_window_t window = pending.takeFirst();
            if (window != top && windowClass(window).contains(name) && accept(window)) return window;
            pending << children(window);
        }
        return std::nullopt;
    }
    std::optional<xcb_window_t> find(xcb_window_t top, const QByteArray &name) const
    {
        return find(top, name, [](xcb_window_t) { return true; });
    }

    // trayer's panel, which holds the icons it docks (its own top-level window holds nothing).
    std::optional<xcb_window_t> trayPanel() const { return find(root(), QByteArray("panel\0trayer", 12)); }
    // The application's icon sits in that panel.
    bool docked(xcb_window_t panel) const { return find(panel, "lumenframe").has_value(); }

    // A shown window of the application at least as large as the screen: the selection overlay.
    bool coveredByOverlay() const
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        return find(root(), "lumenframe",
                    [&](xcb_window_t window) {
                        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
                        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                        free(attributes);
                        xcb_get_geometry_reply_t *geometry =
                            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
                        const bool full = geometry && geometry->width >= screen->width_in_pixels &&
                                          geometry->height >= screen->height_in_pixels;
                        free(geometry);
                        return viewable && full;
                    })
            .has_value();
    }

    // Another client holds `keycode` with `modifiers` on the root window: a grab of our own is refused.
    // A grab that succeeds is let go at once.
    bool keyTaken(xcb_keycode_t keycode, uint16_t modifiers) const
    {
        xcb_generic_error_t *error =
            xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 1, root(), modifiers, keycode,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (!error) {
            xcb_ungrab_key(m_connection, keycode, root(), modifiers);
            xcb_flush(m_connection);
            return false;
        }
        const bool taken = error->error_code == XCB_ACCESS;
        free(error);
        return taken;
    }

    // Presses the keys in order and lets them go in reverse, as fingers on a keyboard do.
    void press(const QList<xcb_keycode_t> &keys) const
    {
        for (const xcb_keycode_t key : keys)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection;
};

// Xvfb's keymap: the keys of some default shortcuts (⌥⌘3 is Ctrl+Alt+3, and so on).
namespace xvfbKeys {
inline constexpr xcb_keycode_t control = 37, alt = 64, digit3 = 12, digit4 = 13, digit7 = 16, escape = 9;
inline constexpr uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
} // namespace xvfbKeys

} // namespace lumenframe::test

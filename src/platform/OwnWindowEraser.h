#pragma once

// Leaves windows out of pictures of the screen. X11 has no filter that leaves one client's windows out
// of a capture, so the parts of a picture under those windows are repainted from what lies beneath
// them: the root's background (the desktop's wallpaper pixmap, else black) and, when the root's
// children are redirected (automatic Composite redirection, which any number of clients may ask for
// and which changes nothing on screen), every other window's own content, bottom to top. Without
// Composite the other windows' parts under ours are left as the background.
//
// Works on any connection and thread; stills use Qt's connection, recordings a connection of their own.

#include "ShmImageReader.h"

#include <xcb/xcb.h>

#include <QImage>
#include <QList>
#include <QRect>
#include <QSet>

#include <optional>

namespace lumenframe::platform {

// A child of the root window, with its area (border included) in root coordinates.
struct RootChild {
    xcb_window_t id = XCB_WINDOW_NONE;
    QRect outer;
    bool viewable = false;
    bool inputOnly = false;
};

// The root's children, bottom to top.
QList<RootChild> rootChildren(xcb_connection_t *c, xcb_window_t root);

// The child of the root that holds a window: the window itself without a window manager, its frame
// with one. XCB_WINDOW_NONE when the window no longer exists.
xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t w, xcb_window_t root);

// The X ids one client can give its windows: the server hands each connection a range of its own.
struct ClientIds {
    uint32_t base = 0;
    uint32_t mask = 0;
    bool contains(uint32_t id) const { return id != 0 && (id & ~mask) == base; }
    static ClientIds of(xcb_connection_t *c);
};

class OwnWindowEraser {
public:
    // Asks for automatic redirection of the root's children when `redirect` and Composite allows it.
    OwnWindowEraser(xcb_connection_t *c, bool redirect);
    OwnWindowEraser(const OwnWindowEraser &) = delete;
    OwnWindowEraser &operator=(const OwnWindowEraser &) = delete;

    // Whether other windows' content can be read beneath ours.
    bool composite() const { return m_composite; }

    // Repaints the parts of `image` (the root's `rect`, 32-bit pixels) that the viewable children in
    // `own` cover with what lies beneath them. Returns whether anything was repainted.
    bool erase(QImage &image, const QRect &rect, const QList<RootChild> &children, const QSet<xcb_window_t> &own);

private:
    std::optional<xcb_pixmap_t> wallpaper();

    xcb_connection_t *c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    ShmImageReader m_reader;
    bool m_composite = false;
    xcb_atom_t m_wallpaperAtoms[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
};

} // namespace lumenframe::platform

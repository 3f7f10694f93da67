#pragma once

// Leaves windows out of pictures of the screen. X11 has no filter that leaves one client's windows out
// of a capture, so the parts of a picture under those windows (as they are shaped) are repainted from
// what lies beneath them: the root's background (the desktop's wallpaper pixmap, else the root's own
// background through a RootBackdrop) and, when the root's children are redirected, every other
// window's own content, bottom to top. Without a compositing manager the eraser asks for automatic
// Composite redirection itself (any number of clients may, and it changes nothing on screen); with one,
// the manager has redirected them already and is left alone.
//
// What cannot be read as the screen shows it is never guessed: there our window stays in the picture,
// which is better than a hole.
//
// Works on any connection and thread; stills use Qt's connection, recordings a connection of their own.

#include "CompositorWatch.h"
#include "RootBackdrop.h"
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
    int border = 0;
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
    // Asks for automatic redirection of the root's children when `redirect`, Composite allows it and no
    // compositing manager has done so. `keepBackdrop`: the window that shows the root's background
    // stays up between erasures (a recording's frames) instead of going with each (a still). `watch`,
    // when given, tells whether a compositing manager runs without asking the server each time; it
    // must watch `c` and outlive the eraser.
    OwnWindowEraser(xcb_connection_t *c, bool redirect, bool keepBackdrop = false, CompositorWatch *watch = nullptr);
    OwnWindowEraser(const OwnWindowEraser &) = delete;
    OwnWindowEraser &operator=(const OwnWindowEraser &) = delete;

    // Whether windows' own content can be named through Composite.
    bool composite() const { return m_composite; }

    // Repaints the parts of `image` (the root's `rect`, 32-bit pixels) that the viewable children in
    // `own` cover with what lies beneath them. Returns whether anything was repainted.
    bool erase(QImage &image, const QRect &rect, const QList<RootChild> &children, const QSet<xcb_window_t> &own);

    // A window of the eraser's own among the root's children: never content to paint, never ours to
    // leave out.
    bool isBackdrop(xcb_window_t w) const { return w != XCB_WINDOW_NONE && w == m_backdrop.window(); }

private:
    std::optional<xcb_pixmap_t> wallpaper();
    QImage background(const QRect &rect, bool compositor);
    void redirect();
    bool compositorRunning();

    xcb_connection_t *c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    ShmImageReader m_reader;
    RootBackdrop m_backdrop;
    CompositorWatch *m_watch = nullptr;
    bool m_keepBackdrop = false;
    bool m_composite = false;
    bool m_redirect = false;
    bool m_redirected = false;
    bool m_shapes = false;
    xcb_atom_t m_wallpaperAtoms[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
};

} // namespace lumenframe::platform

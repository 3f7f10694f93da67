#pragma once

// The root window's own background (what the screen shows where no window is), readable where windows
// cover it. A desktop that paints its background without naming a wallpaper pixmap on the root
// (xsetroot, an image viewer's "set as background", many tiling setups) leaves nothing to read under
// a window: the server keeps no copy of the covered parts. So a window of our own, with the root's
// background as its own (ParentRelative), is put at the very bottom of the stack over the asked
// rectangle, redirected so that its whole content stays in a pixmap of its own. It looks exactly like
// the root it covers, lets every click through, and the server repaints it from the root's background
// whenever it is cleared.
//
// Only without a compositing manager: one draws the root as it likes, and would draw our window too.

#include "ShmImageReader.h"

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>

namespace lumenframe::platform {

class RootBackdrop {
public:
    // Reads through `reader`, whose segment the caller keeps for its own reads as well.
    RootBackdrop(xcb_connection_t *c, ShmImageReader &reader);
    ~RootBackdrop();
    RootBackdrop(const RootBackdrop &) = delete;
    RootBackdrop &operator=(const RootBackdrop &) = delete;

    // The root's background over `rect` (root coordinates), RGB32; a null image when it cannot be read.
    // Keeps the window up for the next read of the same rectangle. Only while no compositing manager
    // runs, which the caller has just made sure of: the screen then shows the root as it is.
    QImage read(const QRect &rect);
    // Takes the window down.
    void release();

    // Our window, which is no one's content: XCB_WINDOW_NONE while none is up.
    xcb_window_t window() const { return m_window; }

private:
    bool raise(const QRect &rect);

    xcb_connection_t *c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    ShmImageReader &m_reader;
    bool m_usable = false;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_pixmap_t m_pixmap = XCB_NONE;
    QRect m_geometry;
};

} // namespace lumenframe::platform

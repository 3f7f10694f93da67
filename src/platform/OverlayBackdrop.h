#pragma once

// The first frame of a window, held by the X server before the window maps: the server paints a
// window's background the moment it maps it, while the window's own first paint waits for the expose
// that follows the map, for the paint itself and for its trip to the server. Given as the background,
// what the first paint will show is on screen at once.
//
// The canvas is a shared-memory segment the server reads itself (as a shared pixmap where it can, else
// copied into a pixmap of its own), kept and reused from one mapping to the next: making and touching
// a segment of screen size costs more than painting into it.

#include <xcb/xcb.h>

#include <QImage>

class QWidget;

namespace lumenframe::platform {

class OverlayBackdrop {
public:
    OverlayBackdrop();
    ~OverlayBackdrop();
    OverlayBackdrop(const OverlayBackdrop &) = delete;
    OverlayBackdrop &operator=(const OverlayBackdrop &) = delete;

    // A canvas for a window of `pixelSize` device pixels, in the window's pixel layout; null when the
    // server cannot take it from shared memory. Valid until the next call.
    QImage canvas(const QSize &pixelSize);
    // Makes the canvas the background of `window` (created, not mapped, as large as the canvas).
    // False when the server cannot take it; the window is then left as it was.
    bool install(QWidget *window);
    // Once the window is mapped its own painting takes over: no background again, so that later
    // exposures never show the first frame.
    void uninstall(QWidget *window);

private:
    bool ensureSegment(size_t bytes);
    void releaseSegment();
    void releasePixmap();

    xcb_connection_t *c = nullptr;
    bool shmAvailable = false;
    bool sharedPixmaps = false;
    uint32_t segment = 0;
    uchar *memory = nullptr;
    size_t capacity = 0;
    QSize size;
    xcb_pixmap_t pixmap = XCB_NONE;
    QSize pixmapSize;
    // The depth of the window last asked about: a background must have the window's own.
    xcb_window_t depthOf = XCB_WINDOW_NONE;
    uint8_t windowDepth = 0;
};

} // namespace lumenframe::platform

/*
 * Lets a caller paint into memory shared with the X server and makes the result a window's
 * background pixmap. canvas() provides the memory and records `size`, the caller paints, install()
 * makes or reuses a pixmap of that size and sets it, and uninstall() takes it off the window
 * again. An empty `size` means there is nothing to install. The connection taken at construction
 * is compared with the current one before requests are sent, since Qt may have closed it by then.
 */
#include "OverlayBackdrop.h"

#include "X11Connection.h"

#include <QWidget>

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace lumenframe::platform {

namespace {

using x11::Reply;

// Only the common layout is taken: 24-bit windows with 32 bits per pixel, little-endian, which is
// QImage's RGB32 byte for byte.
bool layoutSupported(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    // The server lists one format per depth, so the first entry for depth 24 settles the answer.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == 24) return it.data->bits_per_pixel == 32;
    }
    return false;
}

} // namespace

OverlayBackdrop::OverlayBackdrop() : c(x11::connection())
{
    if (!c || !x11::hasExtension(c, &xcb_shm_id) || !layoutSupported(c)) return;
    Reply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    shmAvailable = bool(version);
    // A shared pixmap must be in Z format, whole pixels side by side, because that is how the
    // canvas lies in memory.
    sharedPixmaps = version && version->shared_pixmaps && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
}

OverlayBackdrop::~OverlayBackdrop()
{
    // The pixmap goes first: when shared, its pixels are the segment.
    releasePixmap();
    releaseSegment();
}

bool OverlayBackdrop::ensureSegment(size_t bytes)
{
    // The segment grows but does not shrink: after a canvas of 1920x1080 (8294400 bytes), one of
    // 1280x720 (3686400) fits in the same memory.
    if (memory && capacity >= bytes) return true;
    releasePixmap();
    releaseSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    segment = xcb_generate_id(c);
    // Waits for the server's answer, since attaching can fail even though our own shmat() worked,
    // for example when the server runs on another machine.
    Reply<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_checked(c, segment, uint32_t(id), 0)));
    // Marked for removal once both sides are attached, so the segment cannot outlive us.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(addr);
        segment = 0;
        return false;
    }
    memory = static_cast<uchar *>(addr);
    capacity = bytes;
    return true;
}

void OverlayBackdrop::releaseSegment()
{
    if (!memory) return;
    // Qt closes its connection before static objects go; the server dropped the attachment with it.
    if (x11::connection() == c) {
        xcb_shm_detach(c, segment);
        xcb_flush(c);
    }
    shmdt(memory);
    memory = nullptr;
    capacity = 0;
    segment = 0;
}

void OverlayBackdrop::releasePixmap()
{
    if (pixmap != XCB_NONE && x11::connection() == c) xcb_free_pixmap(c, pixmap);
    pixmap = XCB_NONE;
    pixmapSize = QSize();
}

QImage OverlayBackdrop::canvas(const QSize &pixelSize)
{
    // Cleared first, so that after a failure below install() refuses instead of showing an older
    // canvas.
    size = QSize();
    if (!shmAvailable || pixelSize.isEmpty() || x11::connection() != c) return {};
    if (!ensureSegment(size_t(pixelSize.width()) * pixelSize.height() * 4)) return {};
    size = pixelSize;
    // The image borrows the segment and does not own it. Rows are packed for the current width,
    // whatever the capacity.
    return QImage(memory, size.width(), size.height(), qsizetype(size.width()) * 4, QImage::Format_RGB32);
}

bool OverlayBackdrop::install(QWidget *window)
{
    if (size.isEmpty() || !window || x11::connection() != c) return false;
    const auto id = xcb_window_t(window->winId());
    // The depth of a window is fixed when it is created, so one round trip per window id is
    // enough.
    if (id != depthOf) {
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        if (!geometry) return false;
        depthOf = id;
        windowDepth = geometry->depth;
    }
    // The pixmap below has depth 24, and the server rejects a background whose depth differs from
    // the window's, such as a translucent window's 32.
    if (windowDepth != 24) return false;

    // A pixmap of the right size is kept. If shared, it already shows the new painting; otherwise
    // the copy below refreshes it.
    if (pixmap == XCB_NONE || pixmapSize != size) {
        releasePixmap();
        const xcb_pixmap_t made = xcb_generate_id(c);
        const xcb_window_t root = x11::root(c);
        const auto w = uint16_t(size.width()), h = uint16_t(size.height());
        // A shared pixmap is the segment itself: nothing is copied, the server reads the canvas.
        Reply<xcb_generic_error_t> error(xcb_request_check(
            c, sharedPixmaps ? xcb_shm_create_pixmap_checked(c, made, root, w, h, 24, segment, 0)
                             : xcb_create_pixmap_checked(c, 24, made, root, w, h)));
        if (error) return false;
        pixmap = made;
        pixmapSize = size;
    }
    if (!sharedPixmaps) {
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        const auto w = uint16_t(size.width()), h = uint16_t(size.height());
        xcb_shm_put_image(c, pixmap, gc, w, h, 0, 0, w, h, 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        xcb_free_gc(c, gc);
    }
    // Not flushed here: requests on one connection are carried out in order, so the background is
    // in place before a map request sent later.
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXMAP, &pixmap);
    return true;
}

void OverlayBackdrop::uninstall(QWidget *window)
{
    // internalWinId() does not create a native window, as winId() would, merely to clear its
    // background.
    if (!window || x11::connection() != c || !window->internalWinId()) return;
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(c, xcb_window_t(window->internalWinId()), XCB_CW_BACK_PIXMAP, &none);
    xcb_flush(c);
}

} // namespace lumenframe::platform

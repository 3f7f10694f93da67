#include "RootBackdrop.h"

#include "X11Connection.h"

#include <xcb/composite.h>
#include <xcb/xfixes.h>

namespace lumenframe::platform {

using x11::Reply;

RootBackdrop::RootBackdrop(xcb_connection_t *connection, ShmImageReader &reader) : c(connection), m_reader(reader)
{
    if (!c || !x11::hasExtension(c, &xcb_composite_id) || !x11::hasExtension(c, &xcb_xfixes_id)) return;
    m_root = x11::root(c);
    Reply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    // Window shapes for input came with XFixes 2.
    Reply<xcb_xfixes_query_version_reply_t> fixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    m_usable = composite && (composite->major_version > 0 || composite->minor_version >= 2) && fixes &&
               fixes->major_version >= 2;
}

RootBackdrop::~RootBackdrop() { release(); }

void RootBackdrop::release()
{
    if (m_pixmap != XCB_NONE) xcb_free_pixmap(c, m_pixmap);
    if (m_window != XCB_WINDOW_NONE) xcb_destroy_window(c, m_window);
    if (m_window != XCB_WINDOW_NONE) xcb_flush(c);
    m_pixmap = XCB_NONE;
    m_window = XCB_WINDOW_NONE;
    m_geometry = QRect();
}

bool RootBackdrop::raise(const QRect &rect)
{
    release();
    m_window = xcb_generate_id(c);
    // The root's background, tiled from the root's origin, is this window's own; a client never gets to
    // draw in it, so it holds nothing else.
    const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    Reply<xcb_generic_error_t> created(xcb_request_check(
        c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, m_window, m_root, int16_t(rect.x()), int16_t(rect.y()),
                                     uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                     XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values)));
    if (created) {
        m_window = XCB_WINDOW_NONE;
        return false;
    }
    // Automatic redirection: the server keeps drawing the window on screen itself, and any number of
    // clients (a compositing manager that starts later among them) may redirect it as well.
    Reply<xcb_generic_error_t> redirected(
        xcb_request_check(c, xcb_composite_redirect_window_checked(c, m_window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (redirected) {
        release();
        return false;
    }
    // Clicks go through to the root and whatever the desktop does with them.
    const xcb_xfixes_region_t none = xcb_generate_id(c);
    xcb_xfixes_create_region(c, none, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, m_window, XCB_SHAPE_SK_INPUT, 0, 0, none);
    xcb_xfixes_destroy_region(c, none);
    const uint32_t bottom = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
    // Mapped, the window gets a pixmap of its own, which the server fills with the background at once.
    xcb_map_window(c, m_window);
    m_pixmap = xcb_generate_id(c);
    Reply<xcb_generic_error_t> named(
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, m_window, m_pixmap)));
    if (named) {
        m_pixmap = XCB_NONE;
        release();
        return false;
    }
    m_geometry = rect;
    return true;
}

QImage RootBackdrop::read(const QRect &rect)
{
    if (!m_usable || rect.isEmpty()) return {};
    if (m_window == XCB_WINDOW_NONE || !m_geometry.contains(rect)) {
        if (!raise(rect)) return {};
    } else {
        // The background may have changed since the window was painted.
        const QRect local = rect.translated(-m_geometry.topLeft());
        xcb_clear_area(c, 0, m_window, int16_t(local.x()), int16_t(local.y()), uint16_t(local.width()),
                       uint16_t(local.height()));
    }
    return m_reader.read(m_pixmap, rect.translated(-m_geometry.topLeft()));
}

} // namespace lumenframe::platform

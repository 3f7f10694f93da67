/*
 * Puts a plain X window with a computable pattern on the screen, so captured pixels can be checked
 * against pattern(). The constructor uploads the pattern as a pixmap, makes it the window's
 * background and maps the window; waitUntilShown() then polls until the server reports it
 * viewable. The connection belongs to the caller and must outlive the object, because the
 * destructor still sends requests on it.
 */
#include "X11TestWindow.h"

#include "X11Connection.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

#include <vector>

namespace lumenframe::test {

using platform::x11::Reply;

QRgb X11TestWindow::pattern(int x, int y, int seed)
{
    // Each channel wraps at 256: at (40, 0) with seed 0 red is 280 & 255 = 24. At (10, 20) with
    // seed 1 the colour is (110, 190, 107).
    return qRgb((x * 7 + seed * 40) & 255, (y * 5 + seed * 90) & 255, ((x + y) * 3 + seed * 17) & 255);
}

// The caller owns the returned pixmap and must free it.
xcb_pixmap_t X11TestWindow::patternPixmap(xcb_connection_t *c, QSize size, int seed)
{
    xcb_screen_t *s = platform::x11::screen(c);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, pixmap, s->root, uint16_t(size.width()), uint16_t(size.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const int strip = 16;
    // An X request has a maximum length, so the picture goes up in strips; at a width of 800 one
    // strip is 800 * 16 * 4 = 51200 bytes.
    std::vector<uint32_t> pixels(size_t(size.width()) * strip);
    for (int y0 = 0; y0 < size.height(); y0 += strip) {
        // The last strip may be shorter: a height of 500 leaves 4 rows at y0 = 496.
        const int rows = std::min(strip, size.height() - y0);
        // qRgb() sets the alpha byte to 255; the mask clears it, leaving just the 24 colour bits.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < size.width(); ++x)
                pixels[size_t(y) * size.width() + x] = pattern(x, y0 + y, seed) & 0xffffff;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(size.width()), uint16_t(rows), 0, int16_t(y0),
                      0, s->root_depth, uint32_t(size.width() * rows * 4),
                      reinterpret_cast<const uint8_t *>(pixels.data()));
    }
    xcb_free_gc(c, gc);
    return pixmap;
}

X11TestWindow::X11TestWindow(xcb_connection_t *conn, const QRect &geometry, const QByteArray &wmClass, int seed)
    : c(conn), m_geometry(geometry), m_seed(seed)
{
    xcb_screen_t *s = platform::x11::screen(c);
    m_id = xcb_generate_id(c);

    const xcb_pixmap_t pixmap = patternPixmap(c, geometry.size(), seed);
    const uint32_t values[] = {pixmap};
    // The window takes its depth from the root, which is also the pixmap's depth; a background
    // pixmap of another depth would be refused.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_id, s->root, int16_t(geometry.x()), int16_t(geometry.y()),
                      uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXMAP, values);
    // The server keeps the pixmap's contents for as long as the window uses them, so our reference
    // can go at once.
    xcb_free_pixmap(c, pixmap);

    // WM_CLASS: instance and class, each ended by a zero byte.
    const QByteArray cls = wmClass.toLower() + '\0' + wmClass + '\0';
    // The length counts both zero bytes: "Demo" gives 4 + 1 + 4 + 1 = 10.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(cls.size()),
                        cls.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()),
                        wmClass.constData());
    // WM_NORMAL_HINTS with a user-given position and size, so a window manager keeps them.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2; // USPosition | USSize
    hints[1] = uint32_t(geometry.x());
    hints[2] = uint32_t(geometry.y());
    hints[3] = uint32_t(geometry.width());
    hints[4] = uint32_t(geometry.height());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(c, m_id);
    xcb_flush(c);
}

X11TestWindow::~X11TestWindow() { destroy(); }

void X11TestWindow::destroy()
{
    // Makes a second call harmless, as when the destructor runs after an explicit destroy().
    if (m_id == XCB_WINDOW_NONE) return;
    xcb_destroy_window(c, m_id);
    m_id = XCB_WINDOW_NONE;
    // Requests on one connection are handled in order, so once this reply arrives the server has
    // processed the destroy too.
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void X11TestWindow::raise()
{
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, m_id, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(c);
}

QPoint X11TestWindow::rootPosition() const
{
    // Translating the window's own origin gives root coordinates even when a window manager has
    // put it inside a frame.
    Reply<xcb_translate_coordinates_reply_t> pos(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, m_id, platform::x11::root(c), 0, 0), nullptr));
    return pos ? QPoint(pos->dst_x, pos->dst_y) : QPoint();
}

bool X11TestWindow::waitUntilShown(bool managed)
{
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_id), nullptr));
        bool listed = !managed;
        if (managed) {
            const auto stacking = platform::x11::cardinalProperty(
                c, platform::x11::root(c), platform::x11::atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 4096);
            const auto extents = platform::x11::cardinalProperty(c, m_id, platform::x11::atom(c, "_NET_FRAME_EXTENTS"),
                                                                 XCB_ATOM_CARDINAL, 4);
            // A managed window must be in the stacking list and also have its frame extents set;
            // either may appear first.
            listed = stacking && std::find(stacking->begin(), stacking->end(), m_id) != stacking->end() && extents;
        }
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && listed) {
            // Let the server paint the background before anyone reads it.
            QThread::msleep(50);
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

bool windowManagerRunning(xcb_connection_t *c)
{
    return platform::x11::cardinalProperty(c, platform::x11::root(c),
                                           platform::x11::atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1)
        .has_value();
}

} // namespace lumenframe::test

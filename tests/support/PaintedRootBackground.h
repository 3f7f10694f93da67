/*
 * Copies a picture into a server-side pixmap, makes it the root window's background and clears the
 * window so that it shows; the destructor does the same with the black pixel. Both end in a round
 * trip, so the server has handled the requests by the time they return. If the connection fails,
 * nothing is painted and the destructor leaves the root alone. The static helpers build a test
 * picture and give the colour expected at a point of it.
 */
#pragma once

// A desktop background painted on the root window itself, as xsetroot or an image viewer's "set as
// background" paint it: the root's background pixmap, with no wallpaper property naming it. Restored to
// plain black (the test server's own) when it goes.

#include <xcb/xcb.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumenframe::test {

class PaintedRootBackground {
public:
    explicit PaintedRootBackground(const QImage &picture)
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = s->root;
        black = s->black_pixel;
        const QImage image = picture.convertToFormat(QImage::Format_RGB32);
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        // A background pixmap must have the same depth as its window, hence the root's depth.
        xcb_create_pixmap(c, s->root_depth, pixmap, root, uint16_t(image.width()), uint16_t(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        // Strips of 32 rows keep each request below the core protocol's limit of 262140 bytes:
        // 1920 pixels wide makes 1920 * 32 * 4 = 245760. At a height of 1080 the last strip starts
        // at 1056 and has 24 rows.
        for (int y0 = 0; y0 < image.height(); y0 += 32) {
            const int rows = std::min(32, image.height() - y0);
            std::vector<uint32_t> pixels(size_t(image.width()) * rows);
            for (int y = 0; y < rows; ++y) {
                const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y0 + y));
                // Format_RGB32 keeps 0xff in the top byte; the mask leaves the 24 colour bits, so
                // 0xff78dc3c becomes 0x78dc3c.
                std::transform(line, line + image.width(), pixels.begin() + ptrdiff_t(y) * image.width(),
                               [](uint32_t p) { return p & 0xffffffu; });
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width()), uint16_t(rows), 0,
                          int16_t(y0), 0, s->root_depth, uint32_t(pixels.size() * 4),
                          reinterpret_cast<const uint8_t *>(pixels.data()));
        }
        xcb_free_gc(c, gc);
        for (const char *name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
            xcb_delete_property(c, root, atom(name));
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
        // Only the id goes away: the server keeps the pixmap for as long as the root uses it as
        // background.
        xcb_free_pixmap(c, pixmap);
        // A new background is not drawn by itself; width and height 0 clear through to the
        // window's far edges.
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        sync();
        painted = true;
    }
    ~PaintedRootBackground()
    {
        if (painted) {
            xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &black);
            xcb_clear_area(c, 0, root, 0, 0, 0, 0);
            sync();
        }
        xcb_disconnect(c);
    }
    PaintedRootBackground(const PaintedRootBackground &) = delete;
    PaintedRootBackground &operator=(const PaintedRootBackground &) = delete;

    bool isPainted() const { return painted; }

    // Four bright quarters, coarse enough to come through a video encoder unchanged in their middles.
    static QImage quarters(const QSize &size)
    {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = quarterColour(size, QPoint(x, y));
        }
        return image;
    }
    static QRgb quarterColour(const QSize &size, QPoint at)
    {
        // Halves round down, so with an odd width of 5 columns 0 and 1 are left and 2 to 4 are
        // right.
        const bool right = at.x() >= size.width() / 2, bottom = at.y() >= size.height() / 2;
        return bottom ? (right ? qRgb(40, 200, 220) : qRgb(230, 120, 30))
                      : (right ? qRgb(160, 90, 230) : qRgb(120, 220, 60));
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return a;
    }
    // The reply arrives only after the server has processed the requests sent before it; its
    // content is not needed.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t *c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    uint32_t black = 0;
    bool painted = false;
};

} // namespace lumenframe::test

#pragma once

// A window of another X client with a known pattern, for tests under Xvfb. It lives on a connection of
// its own, so the application sees it as another program's window; the server paints its background
// pixmap itself, so its pixels are known without any client drawing.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QRgb>

namespace lumenframe::test {

class X11TestWindow {
public:
    // `seed` varies the pattern between windows.
    X11TestWindow(xcb_connection_t *c, const QRect &geometry, const QByteArray &wmClass, int seed);
    ~X11TestWindow();

    xcb_window_t id() const { return m_id; }
    int seed() const { return m_seed; }
    QSize size() const { return m_geometry.size(); }

    // The pattern's colour at a pixel of the window.
    static QRgb pattern(int x, int y, int seed);
    // A pixmap of the root's depth holding the pattern.
    static xcb_pixmap_t patternPixmap(xcb_connection_t *c, QSize size, int seed);

    void raise();
    void destroy();
    // The window's top-left corner on the root, as the server has it now.
    QPoint rootPosition() const;
    // Waits until the window is viewable (and, with a window manager, listed by it); false on time-out.
    bool waitUntilShown(bool managed);

private:
    xcb_connection_t *c;
    xcb_window_t m_id = XCB_WINDOW_NONE;
    QRect m_geometry;
    int m_seed;
};

// Whether a window manager runs on the display (the desktop fixture).
bool windowManagerRunning(xcb_connection_t *c);

} // namespace lumenframe::test

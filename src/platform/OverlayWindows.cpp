/*
 * Shows, places and hides overlay windows through Qt, and speaks to the X server directly where it
 * must wait for the server or take the whole keyboard. A window gets its flags first, then its
 * place, then is shown; a keyboard grab comes after that, because it needs a mapped window.
 * Placing rests on widgetGeometry(), which turns native pixels into Qt's widget coordinates.
 */
#include "OverlayWindows.h"

#include "X11Connection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>

namespace lumenframe::platform {

QRect widgetGeometry(const Screen &screen)
{
    const QRect native = screen.nativeGeometry;
    if (QScreen *qs = screen.qscreen()) {
        if (native.isEmpty() || native.topLeft() == qs->geometry().topLeft()) {
            const double dpr = qs->devicePixelRatio();
            // The same origin is not enough, as a part of a Qt screen can start at its corner. At
            // ratio 2 a Qt screen 1920 wide matches 3840 native pixels; a left half of 1920 does
            // not and goes on to the loop.
            if (native.isEmpty() || std::lround(qs->geometry().width() * dpr) == native.width()) return qs->geometry();
        }
    }
    // A part of a Qt screen (or a screen Qt does not know): Qt keeps each screen's native origin as its
    // widget origin and divides distances from it by the screen's pixel ratio.
    for (QScreen *qs : QGuiApplication::screens()) {
        const QRect g = qs->geometry();
        const double dpr = qs->devicePixelRatio();
        const QRect qsNative(g.topLeft(), QSize(int(std::lround(g.width() * dpr)), int(std::lround(g.height() * dpr))));
        // The centre decides, so a pixel of rounding at an edge cannot pick the neighbouring
        // screen.
        if (!qsNative.contains(native.center())) continue;
        // For a Qt screen at (1920, 0) with ratio 2, a native area at (3840, 0) of 1920x2160 has
        // offset 1920, and becomes (2880, 0) of 960x1080.
        const QPoint offset = native.topLeft() - g.topLeft();
        return QRect(g.topLeft() + QPoint(int(std::lround(offset.x() / dpr)), int(std::lround(offset.y() / dpr))),
                     QSize(int(std::lround(native.width() / dpr)), int(std::lround(native.height() / dpr))));
    }
    // No Qt screen holds the area: the origin stays native and just the size is scaled, by 1 if
    // the factor is not positive.
    const double scale = screen.backingScaleFactor > 0 ? screen.backingScaleFactor : 1;
    return QRect(native.topLeft(),
                 QSize(int(std::lround(native.width() / scale)), int(std::lround(native.height() / scale))));
}

void makeOverlayWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
}

void placeOverlayWindow(QWidget *window, const Screen &screen)
{
    if (QScreen *qs = screen.qscreen()) window->setScreen(qs);
    window->setGeometry(widgetGeometry(screen));
}

void orderFrontRegardless(QWidget *window)
{
    window->show();
    window->raise();
}

void orderOut(QWidget *window) { window->hide(); }

void syncWindows()
{
    xcb_connection_t *c = x11::connection();
    if (!c) return;
    // The answer itself is dropped. The server handles a connection's requests in order, so its
    // arrival shows that the earlier ones are done.
    x11::Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void makeKey(QWidget *window) { window->activateWindow(); }

bool grabKeyboard(QWidget *window)
{
    xcb_connection_t *c = x11::connection();
    if (!c || !window) return false;
    // Asynchronous modes keep key events flowing during the grab. Waiting for the reply gives the
    // real outcome, which includes a refusal because the window is not viewable.
    x11::Reply<xcb_grab_keyboard_reply_t> reply(
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, xcb_window_t(window->winId()), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void ungrabKeyboard()
{
    xcb_connection_t *c = x11::connection();
    if (!c) return;
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    // No reply is awaited here, so without the flush the grab could last until something else
    // sends the buffer.
    xcb_flush(c);
}

} // namespace lumenframe::platform

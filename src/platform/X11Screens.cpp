#include "X11Screens.h"

#include "X11Connection.h"
#include "X11Displays.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace lumenframe::platform {

namespace {

// Qt's primary first, then the others in Qt's order.
QList<QScreen *> orderedScreens()
{
    QList<QScreen *> all = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary && all.removeOne(primary)) all.prepend(primary);
    return all;
}

// A Qt rectangle (top-left origin, y down) in screen points, relative to the primary's geometry.
Rect flipped(const QRect &r, const QRect &primary)
{
    return Rect(r.x() - primary.x(), primary.height() - (r.y() - primary.y()) - r.height(), r.width(), r.height());
}

} // namespace

QList<Screen> X11ScreenSource::screens() const
{
    const QList<QScreen *> qscreens = orderedScreens();
    if (qscreens.isEmpty()) return {};
    xcb_connection_t *c = x11::connection();
    const QList<x11::Display> displays = c ? x11::displays(c) : QList<x11::Display>();
    const QRect primary = qscreens.first()->geometry();

    QList<Screen> result;
    for (QScreen *qs : qscreens) {
        Screen s;
        s.name = qs->name();
        s.frame = flipped(qs->geometry(), primary);
        s.visibleFrame = flipped(qs->availableGeometry(), primary);
        s.backingScaleFactor = qs->devicePixelRatio();
        // Qt keeps a screen's native origin and divides only its size by the pixel ratio.
        const QRect g = qs->geometry();
        s.nativeGeometry = QRect(g.topLeft(), QSize(int(std::lround(g.width() * s.backingScaleFactor)),
                                                    int(std::lround(g.height() * s.backingScaleFactor))));
        const x11::Display *match = nullptr;
        for (const x11::Display &d : displays) {
            if (!d.name.isEmpty() && d.name == s.name) match = &d;
        }
        // One screen and one display without matching names (a server without RandR) are the same.
        if (!match && qscreens.size() == 1 && displays.size() == 1) match = &displays.first();
        if (match) {
            s.displayID = match->id;
            s.nativeGeometry = match->geometry;
        }
        result.append(s);
    }
    return result;
}

std::optional<Screen> X11ScreenSource::mainScreen(const QList<Screen> &all) const
{
    if (all.isEmpty()) return std::nullopt;
    if (QWindow *focus = QGuiApplication::focusWindow()) {
        if (QScreen *qs = focus->screen()) {
            for (const Screen &s : all) {
                if (s.name == qs->name()) return s;
            }
        }
    }
    return all.first();
}

Point X11ScreenSource::mouseLocation(const QList<Screen> &all) const
{
    if (all.isEmpty()) return {};
    const double primaryHeight = all.first().frame.height();

    xcb_connection_t *c = x11::connection();
    if (c) {
        x11::Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, x11::root(c)), nullptr));
        if (pointer) {
            // The pointer stands on a whole device pixel; take that pixel's centre so that it lies
            // inside exactly one display even on a shared edge.
            const Rect px = displayRect(QRect(pointer->root_x, pointer->root_y, 1, 1), all);
            return {px.midX(), primaryHeight - px.midY()};
        }
    }
    QScreen *primary = orderedScreens().value(0);
    const QPoint p = QCursor::pos();
    const QRect pg = primary ? primary->geometry() : QRect();
    return {p.x() - pg.x() + 0.5, primaryHeight - (p.y() - pg.y() + 0.5)};
}

} // namespace lumenframe::platform

/*
 * Looks displays up in lists of snapshots and converts root-window pixels to top-left display
 * points. The conversion treats the first list entry as the primary display, so the order of the
 * list matters. Callers reach the platform through screenSource(), which prefers an installed
 * source and otherwise uses one shared X11 source.
 */
#include "Screens.h"

#include "X11Screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumenframe::platform {

namespace {
ScreenSource *installedSource = nullptr;
}

QScreen *Screen::qscreen() const
{
    const QList<QScreen *> all = QGuiApplication::screens();
    for (QScreen *s : all) {
        if (s->name() == name) return s;
    }
    return nullptr;
}

std::optional<Screen> ScreenSource::withMouse(const QList<Screen> &all) const
{
    const Point mouse = mouseLocation(all);
    for (const Screen &s : all) {
        if (s.frame.contains(mouse)) return s;
    }
    return mainScreen(all);
}

Rect ScreenSource::displayRect(const QRect &nativeRect, const QList<Screen> &all)
{
    if (all.isEmpty()) return Rect(nativeRect.x(), nativeRect.y(), nativeRect.width(), nativeRect.height());

    const Screen *holder = nullptr;
    for (const Screen &s : all) {
        if (s.nativeGeometry.contains(nativeRect.center())) {
            holder = &s;
            break;
        }
    }
    if (!holder) {
        // The centre lies on no display, so the largest overlap decides; a display without overlap
        // has area 0 and cannot win, and on a tie the earlier one stays.
        qint64 best = 0;
        for (const Screen &s : all) {
            const QRect overlap = s.nativeGeometry.intersected(nativeRect);
            const qint64 area = qint64(overlap.width()) * overlap.height();
            if (area > best) {
                best = area;
                holder = &s;
            }
        }
    }
    if (!holder) holder = &all.first();

    // The holder's top-left corner in display space: its frame flipped about the primary's height.
    const double primaryHeight = all.first().frame.height();
    const double scale = holder->backingScaleFactor > 0 ? holder->backingScaleFactor : 1;
    const double left = holder->frame.minX();
    // Frames count upwards from the primary's bottom: with a primary 1080 high, a display whose
    // maxY is 1200 starts at -120. At scale 2, a pixel 100 right of that display's native edge
    // lands 50 points right of its left edge.
    const double top = primaryHeight - holder->frame.maxY();
    return Rect(left + (nativeRect.x() - holder->nativeGeometry.x()) / scale,
                top + (nativeRect.y() - holder->nativeGeometry.y()) / scale, nativeRect.width() / scale,
                nativeRect.height() / scale);
}

ScreenSource &screenSource()
{
    if (installedSource) return *installedSource;
    static X11ScreenSource x11;
    return x11;
}

void setScreenSource(ScreenSource *source) { installedSource = source; }

std::optional<qsizetype> indexOf(const QList<Screen> &screens, const Screen &screen)
{
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // Geometry is not compared, so a snapshot taken before a display moved still matches.
        if (screens[i].name == screen.name && screens[i].displayID == screen.displayID) return i;
    }
    return std::nullopt;
}

} // namespace lumenframe::platform

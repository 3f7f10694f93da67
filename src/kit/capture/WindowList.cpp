/*
 * Turns the screen capturer's raw window entries into pickable windows: onScreen() supplies the
 * current entries and this process's id, and filter() does the choosing on its arguments alone.
 */
#include "WindowList.h"

#include <QCoreApplication>

namespace lumenframe::WindowList {

QList<Info> onScreen() { return filter(platform::screenCapturer().windows(), QCoreApplication::applicationPid()); }

QList<Info> filter(const QList<platform::WindowEntry> &entries, qint64 ownPID)
{
    QList<Info> result;
    for (const platform::WindowEntry &e : entries) {
        if (!e.layer || *e.layer != 0) continue;
        if (e.ownerPID && *e.ownerPID == ownPID) continue;
        // Written as a negation so that an alpha of NaN is dropped too.
        if (e.alpha && !(*e.alpha > 0.05)) continue;
        if (!e.number) continue;
        if (!e.bounds || e.bounds->isNull()) continue;
        const Rect bounds = *e.bounds;
        if (bounds.width() < 40 || bounds.height() < 40) continue;
        result.append({*e.number, bounds, e.ownerName.value_or(QStringLiteral("Window"))});
    }
    return result;
}

} // namespace lumenframe::WindowList

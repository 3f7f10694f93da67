#pragma once

#include "Geometry.h"
#include "ScreenCapturer.h"

#include <QList>
#include <QString>

namespace lumenframe {

// The windows the selection overlay may offer for picking.
namespace WindowList {

struct Info {
    quint32 id = 0;
    // Display space: points, origin at the top-left corner of the primary display, y downwards.
    Rect bounds;
    QString appName;
    friend bool operator==(const Info &, const Info &) = default;
};

// The windows on screen, front to back, that belong to other programs; never fails (empty instead).
QList<Info> onScreen();

// The picking rules over the window server's entries, kept in their order: layer 0 only; not owned by
// `ownPID` (an unknown owner passes); alpha above 0.05 (unknown passes); a window number and bounds
// present; at least 40 x 40 points. A missing owner name becomes "Window".
QList<Info> filter(const QList<platform::WindowEntry> &entries, qint64 ownPID);

} // namespace WindowList

} // namespace lumenframe

#pragma once

#include "Geometry.h"

#include <QString>

namespace lumenframe {

// One pickable window as one overlay view sees it.
struct WindowTarget {
    // The window server's window number.
    quint32 id = 0;
    // In the view's coordinates: points, origin at the bottom-left corner of its display.
    Rect frame;
    QString appName;

    friend bool operator==(const WindowTarget &a, const WindowTarget &b)
    {
        return a.id == b.id && a.frame.equalTo(b.frame) && a.appName == b.appName;
    }
};

} // namespace lumenframe

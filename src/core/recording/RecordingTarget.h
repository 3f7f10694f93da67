#pragma once

#include "Geometry.h"

#include <QtGlobal>

#include <optional>

namespace lumenframe {

// What to record: a display, and optionally an area of it in the display's points with the origin at
// its top-left corner, y downwards. Without an area the whole display is recorded.
struct RecordingTarget {
    quint32 displayID = 0;
    std::optional<Rect> rect;

    friend bool operator==(const RecordingTarget &a, const RecordingTarget &b)
    {
        if (a.displayID != b.displayID || a.rect.has_value() != b.rect.has_value()) return false;
        return !a.rect || a.rect->equalTo(*b.rect);
    }
};

} // namespace lumenframe

/*
 * Maps each capture kind to the word stored in the index and back.
 */
#include "CaptureRecord.h"

namespace lumenframe {

QString CaptureRecord::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::area:
        return QStringLiteral("area");
    case Kind::window:
        return QStringLiteral("window");
    case Kind::screen:
        return QStringLiteral("screen");
    }
    return {};
}

std::optional<CaptureRecord::Kind> CaptureRecord::kindFromRawValue(const QString &raw)
{
    // Compares against rawValue(), so both directions share one spelling; a new kind must be added
    // to this list too.
    for (const Kind kind : {Kind::area, Kind::window, Kind::screen})
        if (raw == rawValue(kind)) return kind;
    return std::nullopt;
}

} // namespace lumenframe

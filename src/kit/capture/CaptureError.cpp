/*
 * Turns a capture failure's kind into the sentence the user sees.
 */
#include "CaptureError.h"

namespace lumenframe {

// m_kind is declared before m_what, so it is already set when description() reads it.
CaptureError::CaptureError(Kind kind) : m_kind(kind), m_what(description().toUtf8()) {}

QString CaptureError::description() const
{
    switch (m_kind) {
    case permissionDenied:
        return QStringLiteral("Screen recording permission is off.");
    case noDisplays:
        return QStringLiteral("No displays to capture.");
    case windowGone:
        return QStringLiteral("That window closed before it could be captured.");
    }
    return {};
}

} // namespace lumenframe

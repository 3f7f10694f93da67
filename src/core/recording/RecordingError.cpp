/*
 * Builds recording failures through one factory per kind and words each for the user; only a
 * writer failure carries a reason, appended to its text.
 */
#include "recording/RecordingError.h"

namespace lumenframe {

// description() runs here and reads m_kind and m_reason, so the class must declare both before
// m_what: members initialise in declaration order.
RecordingError::RecordingError(Kind kind, QString reason)
    : m_kind(kind), m_reason(std::move(reason)), m_what(description().toUtf8())
{
}

RecordingError RecordingError::writer(const QString &reason) { return RecordingError(Kind::writer, reason); }
RecordingError RecordingError::noFrames() { return RecordingError(Kind::noFrames); }
RecordingError RecordingError::displayGone() { return RecordingError(Kind::displayGone); }

QString RecordingError::description() const
{
    switch (m_kind) {
    case Kind::writer:
        return QStringLiteral("Couldn't save the recording: ") + m_reason;
    case Kind::noFrames:
        return QStringLiteral("Nothing was recorded");
    case Kind::displayGone:
        return QStringLiteral("That display is no longer available");
    }
    // Reached only by a kind without a case above, which gets an empty text.
    return {};
}

} // namespace lumenframe

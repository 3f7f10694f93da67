/*
 * An exception value built through static factories, as its constructor is private, and then told
 * apart by its kind and reason.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lumenframe {

// The failures of a screen recording; description() is the text the user sees.
class RecordingError : public std::exception {
public:
    enum class Kind { writer, noFrames, displayGone };

    static RecordingError writer(const QString &reason);
    static RecordingError noFrames();
    static RecordingError displayGone();

    Kind kind() const { return m_kind; }
    const QString &reason() const { return m_reason; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const RecordingError &a, const RecordingError &b)
    {
        // m_what takes no part, so two writer errors are equal only when their reasons match.
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason;
    }

private:
    RecordingError(Kind kind, QString reason = {});

    Kind m_kind;
    QString m_reason;
    // Held as a member because what() returns a raw pointer into it, good only while this object
    // lives unchanged.
    QByteArray m_what;
};

} // namespace lumenframe

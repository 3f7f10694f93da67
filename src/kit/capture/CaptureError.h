#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <exception>

namespace lumenframe {

// The failures of taking a capture, shared by the capture service and the screen recorder. Their
// descriptions are what the user sees.
class CaptureError : public std::exception {
public:
    enum Kind { permissionDenied, noDisplays, windowGone };

    CaptureError(Kind kind);

    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const CaptureError &a, const CaptureError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
    QByteArray m_what;
};

inline size_t qHash(const CaptureError &error, size_t seed = 0) { return ::qHash(int(error.kind()), seed); }

} // namespace lumenframe

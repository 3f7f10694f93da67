#pragma once

#include <QString>

#include <stdexcept>

namespace lumenframe {

// A failed file operation: the errno value (0 when the system gave none) and the path it concerns.
class FileError : public std::runtime_error {
public:
    FileError(int code, const QString &path, const QString &operation);

    int code() const { return m_code; }
    const QString &path() const { return m_path; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    int m_code;
    QString m_path;
};

} // namespace lumenframe

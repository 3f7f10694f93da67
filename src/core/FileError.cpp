/*
 * Builds the message of a failed file operation, keeping code and path for callers that branch on
 * them.
 */
#include "FileError.h"

#include <cstring>

namespace lumenframe {

// With EACCES, "create" and /a/b.png, the text reads "Could not create /a/b.png: Permission
// denied".
FileError::FileError(int code, const QString &path, const QString &operation)
    : std::runtime_error(QStringLiteral("Could not %1 %2: %3")
                             .arg(operation, path,
                                  code ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("unknown error"))
                             .toStdString()),
      m_code(code), m_path(path)
{
}

FileError::FileError(int code, const QString &path, const std::string &text)
    : std::runtime_error(text), m_code(code), m_path(path)
{
}

FileError FileError::keptElsewhere(int code, const QString &keptPath)
{
    // Without a slash, lastIndexOf() gives -1 and the whole path is the name.
    const QString name = keptPath.mid(keptPath.lastIndexOf(QLatin1Char('/')) + 1);
    FileError error(code, keptPath, QStringLiteral("Another file took its place; kept as %1").arg(name).toStdString());
    error.m_keptElsewhere = true;
    return error;
}

} // namespace lumenframe

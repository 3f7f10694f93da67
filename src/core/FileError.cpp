#include "FileError.h"

#include <cstring>

namespace lumenframe {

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
    FileError error(code, keptPath, keptElsewhereText(keptPath).toStdString());
    error.m_keptElsewhere = true;
    return error;
}

QString FileError::keptElsewhereText(const QString &shownPath)
{
    return QStringLiteral("Another file took the place of its copy on the way; it was kept as %1").arg(shownPath);
}

} // namespace lumenframe

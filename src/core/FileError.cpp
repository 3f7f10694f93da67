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

} // namespace lumenframe

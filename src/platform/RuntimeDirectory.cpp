#include "RuntimeDirectory.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe {

namespace {

bool isPrivateFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::optional<QString> privateDirectory(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path)) return std::nullopt;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    if (lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT || mkdir(native.constData(), 0700) != 0) return std::nullopt;
        if (lstat(native.constData(), &st) != 0) return std::nullopt;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
    if ((st.st_mode & 077) != 0) {
        if (chmod(native.constData(), 0700) != 0) return std::nullopt;
        if (lstat(native.constData(), &st) != 0 || !isPrivateFolder(st)) return std::nullopt;
    }
    return QDir::cleanPath(path);
}

std::optional<QString> userRuntimeDirectory()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && !QDir::isRelativePath(xdg)) {
        struct stat st {};
        // $XDG_RUNTIME_DIR belongs to the session: use it only as it is, never change its mode.
        if (stat(QFile::encodeName(xdg).constData(), &st) == 0 && isPrivateFolder(st)) return QDir::cleanPath(xdg);
    }
    return privateDirectory(QStringLiteral("/tmp/lumenframe-%1").arg(getuid()));
}

} // namespace lumenframe

#include "RuntimeDirectory.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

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

std::optional<QString> homeRuntimeDirectory()
{
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home.isEmpty() || QDir::isRelativePath(home) || home == QLatin1String("/")) return std::nullopt;
    // Every folder on the way is ours and closed to others' writes, so nobody else can put a link or
    // a folder of their own in the path; the last one is ours alone.
    auto closedToOthers = [](const QString &path) {
        struct stat st {};
        return stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (!closedToOthers(home)) return std::nullopt;
    QString path = home;
    for (const QString &part : {QStringLiteral(".cache"), QStringLiteral("lumenframe")}) {
        path += QLatin1Char('/') + part;
        if (mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        if (!closedToOthers(path)) return std::nullopt;
    }
    // A home shared between machines (NFS) must not give two machines one lock and one socket.
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
    if (host.isEmpty()) host = QStringLiteral("localhost");
    return privateDirectory(path + QStringLiteral("/runtime-") + host.left(64));
}

std::optional<QString> userRuntimeDirectory()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && !QDir::isRelativePath(xdg)) {
        struct stat st {};
        // $XDG_RUNTIME_DIR belongs to the session: use it only as it is, never change its mode.
        if (stat(QFile::encodeName(xdg).constData(), &st) == 0 && isPrivateFolder(st)) return QDir::cleanPath(xdg);
    }
    // Never a name in the shared /tmp: another user who makes it first would own every launch's socket.
    return homeRuntimeDirectory();
}

std::optional<QString> privateRuntimeFolder(const QString &name)
{
    const std::optional<QString> runtime = userRuntimeDirectory();
    if (!runtime) return std::nullopt;
    return privateDirectory(*runtime + u'/' + name);
}

} // namespace lumenframe

#include "TempFile.h"

#include "FileError.h"
#include "LocalFiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe {

using LocalFiles::fillAndClose;
using LocalFiles::joined;
using LocalFiles::native;

namespace {

int lockFile(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// Whether the path still names the open file: a cleaner may have removed it before we took the lock.
bool pathNamesFile(const QByteArray &path, int fd)
{
    struct stat byPath {};
    struct stat byDescriptor {};
    return ::lstat(path.constData(), &byPath) == 0 && ::fstat(fd, &byDescriptor) == 0 &&
           byPath.st_dev == byDescriptor.st_dev && byPath.st_ino == byDescriptor.st_ino;
}

} // namespace

TempFile::TempFile(const QString &folder, const QByteArray &bytes)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".lumenframe-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        m_path = native(joined(folder, name));
        // 0666 lets the umask decide, as for any file the user saves.
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int error = errno;
            m_path.clear();
            throw FileError(error, folder, QStringLiteral("create a file in"));
        }
        // Without locks (some network file systems) nothing can be told apart, and removeStale()
        // leaves every file alone: the save goes on unlocked.
        const int lockError = lockFile(fd, LOCK_EX);
        if (!lockError && !pathNamesFile(m_path, fd)) {
            // A cleaner took the new file for a leftover between its creation and our lock.
            ::close(fd);
            continue;
        }
        m_fd = fd;
        int error = LocalFiles::writeAll(fd, bytes);
        if (!error && ::fsync(fd) != 0) error = errno;
        if (error) {
            discard();
            throw FileError(error, folder, QStringLiteral("write a file in"));
        }
        return;
    }
    m_path.clear();
    throw FileError(EEXIST, folder, QStringLiteral("create a file in"));
}

TempFile::~TempFile() { discard(); }

int TempFile::moveTo(const QByteArray &target)
{
    if (::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        m_path.clear();
        discard();
        return 0;
    }
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    // File systems without the no-replace rename: a hard link fails the same way on a taken name.
    if (::link(m_path.constData(), target.constData()) == 0) {
        discard();
        return 0;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP) return error;
    return copyTo(target);
}

// File systems without hard links: create the target exclusively and fill it. Not atomic, but it
// still never replaces anything.
int TempFile::copyTo(const QByteArray &target)
{
    QFile source(QFile::decodeName(m_path));
    if (!source.open(QIODevice::ReadOnly)) return EIO;
    const QByteArray bytes = source.readAll();
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    if (const int error = fillAndClose(fd, bytes)) {
        ::unlink(target.constData());
        return error;
    }
    discard();
    return 0;
}

void TempFile::discard()
{
    // Removed while still locked, so no cleaner ever sees it unlocked under its name.
    if (!m_path.isEmpty()) ::unlink(m_path.constData());
    m_path.clear();
    // The data was flushed by fsync before the file could be moved; closing reports nothing new.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool TempFile::isTempName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.lumenframe-[0-9a-f]{16}\\.tmp$"));
    return pattern.match(name).hasMatch();
}

void TempFile::removeStale(const QString &folder)
{
    const QByteArray path = native(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTempName(QFile::decodeName(entry->d_name))) continue;
        // Never blocks on a FIFO, never follows a link.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        struct stat now {};
        // A writer that lives holds the lock; the lock is dropped by the kernel when it dies.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace lumenframe

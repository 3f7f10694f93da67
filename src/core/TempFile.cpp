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

using LocalFiles::joined;
using LocalFiles::native;

namespace {

int lockFile(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// Whether the name in the folder still is the open file: a cleaner may have removed it before we took
// the lock.
bool nameIsFile(int folder, const QByteArray &name, int fd)
{
    struct stat byName {};
    struct stat byDescriptor {};
    return ::fstatat(folder, name.constData(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &byDescriptor) == 0 &&
           byName.st_dev == byDescriptor.st_dev && byName.st_ino == byDescriptor.st_ino;
}

} // namespace

TempFile::TempFile(const QString &folder, const QByteArray &bytes, unsigned mode) : m_mode(mode)
{
    create(folder);
    int error = LocalFiles::writeAll(m_fd, bytes);
    if (!error) error = sync();
    if (error) {
        discard();
        throw FileError(error, folder, QStringLiteral("write a file in"));
    }
}

TempFile::TempFile(const QString &folder, unsigned mode) : m_mode(mode) { create(folder); }

void TempFile::create(const QString &folder)
{
    m_folder = folder;
    m_dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dir < 0) throw FileError(errno, folder, QStringLiteral("create a file in"));
    createName();
}

void TempFile::createName()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".lumenframe-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        m_name = native(name);
        m_path = native(joined(m_folder, name));
        const int fd =
            ::openat(m_dir, m_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(m_mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int error = errno;
            m_name.clear();
            discard();
            throw FileError(error, m_folder, QStringLiteral("create a file in"));
        }
        // Without locks (some network file systems) nothing can be told apart, and removeStale()
        // leaves every file alone: the save goes on unlocked.
        const int lockError = lockFile(fd, LOCK_EX);
        if (!lockError && !nameIsFile(m_dir, m_name, fd)) {
            // A cleaner took the new file for a leftover between its creation and our lock.
            ::close(fd);
            continue;
        }
        m_fd = fd;
        return;
    }
    m_name.clear();
    discard();
    throw FileError(EEXIST, m_folder, QStringLiteral("create a file in"));
}

TempFile::~TempFile() { discard(); }

int TempFile::sync() { return ::fsync(m_fd) == 0 ? 0 : errno; }

int TempFile::moveTo(const QByteArray &target) { return moveAt(AT_FDCWD, target); }

int TempFile::moveToName(const QString &name) { return moveAt(m_dir, native(name)); }

bool TempFile::holdsName() const
{
    struct stat byName {};
    struct stat byDescriptor {};
    return !m_name.isEmpty() && ::fstatat(m_dir, m_name.constData(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(m_fd, &byDescriptor) == 0 && S_ISREG(byName.st_mode) && byName.st_dev == byDescriptor.st_dev &&
           byName.st_ino == byDescriptor.st_ino && byName.st_nlink == 1;
}

bool TempFile::isAt(int folder, const QByteArray &name) const { return nameIsFile(folder, name, m_fd); }

int TempFile::displace()
{
    // Whatever has our old name now is someone else's: it is neither moved nor removed.
    const int old = m_fd;
    m_fd = -1;
    m_name.clear();
    m_path.clear();
    int error = 0;
    try {
        createName();
    } catch (const FileError &e) {
        error = e.code() ? e.code() : EIO;
    }
    if (!error) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (off_t at = 0; !error;) {
            const ssize_t n = ::pread(old, chunk.data(), size_t(chunk.size()), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            error = LocalFiles::writeAll(m_fd, QByteArray::fromRawData(chunk.constData(), n));
            at += n;
        }
        if (!error) error = sync();
    }
    ::close(old);
    if (error) {
        discard();
        return error;
    }
    return displaced;
}

int TempFile::replace(const QString &name)
{
    const QByteArray target = native(name);
    if (!holdsName()) return displace();
    if (::renameat(m_dir, m_name.constData(), m_dir, target.constData()) != 0) return errno;
    // Taken over between the check and the move: what now has the name is not reported as ours.
    if (!isAt(m_dir, target)) return displace();
    m_name.clear();
    discard();
    return 0;
}

int TempFile::moveAt(int targetFolder, const QByteArray &target)
{
    if (!holdsName()) return displace();
    if (::renameat2(m_dir, m_name.constData(), targetFolder, target.constData(), RENAME_NOREPLACE) == 0) {
        if (!isAt(targetFolder, target)) return displace();
        m_name.clear();
        discard();
        return 0;
    }
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    // File systems without the no-replace rename: a hard link fails the same way on a taken name.
    if (::linkat(m_dir, m_name.constData(), targetFolder, target.constData(), 0) == 0) {
        if (!isAt(targetFolder, target)) return displace();
        discard();
        return 0;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP) return error;
    return reserveAndReplace(targetFolder, target);
}

// File systems without hard links: the name is taken by an empty file of ours, created exclusively so
// that nothing else is ever replaced, and the whole file is then moved over it in one step. The name
// never holds a part of the file, only nothing, the empty reservation, or all of it.
int TempFile::reserveAndReplace(int targetFolder, const QByteArray &target)
{
    const int reserved =
        ::openat(targetFolder, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reserved < 0) return errno;
    // Held open until the end, so that its inode cannot be given to another file meanwhile.
    const auto isReserved = [&] {
        struct stat ofReserved {};
        struct stat named {};
        return ::fstat(reserved, &ofReserved) == 0 &&
               ::fstatat(targetFolder, target.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(named.st_mode) && named.st_dev == ofReserved.st_dev && named.st_ino == ofReserved.st_ino &&
               named.st_size == 0 && named.st_nlink == 1;
    };
    int error = 0;
    if (!isReserved()) {
        // Someone else's file has the name now: it is theirs, and the name counts as taken.
        error = EEXIST;
    } else if (!holdsName()) {
        ::unlinkat(targetFolder, target.constData(), 0);
        error = displaced;
    } else if (::renameat(m_dir, m_name.constData(), targetFolder, target.constData()) != 0) {
        error = errno;
        if (isReserved()) ::unlinkat(targetFolder, target.constData(), 0);
    } else if (!isAt(targetFolder, target)) {
        error = displaced;
    }
    ::close(reserved);
    if (error == displaced) return displace();
    if (error) return error;
    m_name.clear();
    discard();
    return 0;
}

void TempFile::discard()
{
    // Removed while still locked, so no cleaner ever sees it unlocked under its name; a name that no
    // longer leads to this file is someone else's and stays.
    if (!m_name.isEmpty() && m_dir >= 0 && m_fd >= 0 && isAt(m_dir, m_name)) ::unlinkat(m_dir, m_name.constData(), 0);
    m_name.clear();
    m_path.clear();
    // The data was flushed by fsync before the file could be moved; closing reports nothing new.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_dir >= 0) ::close(m_dir);
    m_dir = -1;
}

bool TempFile::isTempName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.lumenframe-[0-9a-f]{16}\\.tmp$"));
    return pattern.match(name).hasMatch();
}

void TempFile::removeStale(const QString &folder, const std::function<bool(const QString &name)> &isLeftover)
{
    const QByteArray path = native(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isLeftover(QFile::decodeName(entry->d_name))) continue;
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

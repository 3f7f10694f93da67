/*
 * Wraps POSIX file calls so that writers and folder makers return an errno value, with 0 for
 * success, while readers return an empty optional on failure. Only requireFolder throws. Paths go
 * through native just before a system call, and each descriptor has one owner that closes it on
 * every way out. File type checks before reading are made on the open descriptor, so they describe
 * the very file that is read.
 */
#include "LocalFiles.h"

#include "FileError.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe::LocalFiles {

QString localPath(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // One trailing slash is dropped, but a lone "/" is kept, since removing it would leave an
    // empty path.
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

QByteArray native(const QString &path) { return QFile::encodeName(path); }

QString requireFolder(const QUrl &folder)
{
    const QString path = localPath(folder);
    if (path.isEmpty()) throw FileError(ENOENT, path, QStringLiteral("use the folder"));
    return path;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

namespace {

// Owns one descriptor. Copying is disabled because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Closes now, so that a late write error (a full disk on a network file system) is seen.
    int close()
    {
        const int fd = m_fd;
        // Cleared before closing, so the destructor cannot close the number again after the system
        // has given it to another file.
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace

int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // If 4 of 10 bytes were accepted, the next round offers the remaining 6.
        data += n;
        left -= n;
    }
    return 0;
}

int fillAndClose(int fd, const QByteArray &bytes)
{
    Descriptor file(fd);
    int error = writeAll(fd, bytes);
    if (!error && ::fsync(fd) != 0) error = errno;
    // Closing happens even after a failed write or flush, but the earlier error is the one
    // returned because it names the real cause.
    const int closeError = file.close();
    return error ? error : closeError;
}

int makeFolders(const QString &path)
{
    const QByteArray p = native(QDir::cleanPath(path));
    // Each prefix ending before a slash or at the end is made in turn: "/a/b" tries "/a", then
    // "/a/b". Starting at 1 skips the root slash.
    for (qsizetype i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        const QByteArray part = p.left(i);
        if (::mkdir(part.constData(), 0777) == 0) continue;
        const int error = errno;
        if (error != EEXIST) return error;
        struct stat st {};
        // stat follows links, so a link to a folder is accepted as an existing part, while a plain
        // file gives ENOTDIR.
        if (::stat(part.constData(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}

int makePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        if (const int error = makeFolders(clean.left(slash))) return error;
    const QByteArray p = native(clean);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return errno;
    // Owner and mode are read and changed through one descriptor, so they concern the same folder
    // even if the path is replaced meanwhile. An existing 0755 folder of ours becomes 0700.
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    // Someone else's folder is left as it is; ours loses what others could do in it.
    if (!error && st.st_uid == ::geteuid() && (st.st_mode & 077) && ::fchmod(fd, st.st_mode & 07700) != 0)
        error = errno;
    ::close(fd);
    return error;
}

bool isPlainName(const QString &name)
{
    // A null character would end the name early in a C call. Dots within a longer name, as in
    // "a..b", are fine.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::optional<QByteArray> readRegular(const QString &path, int linkFlags, qint64 maxBytes = -1,
                                      bool *tooLarge = nullptr)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | linkFlags);
    if (fd < 0) return std::nullopt;
    QFile file;
    // Once this succeeds the QFile closes the descriptor, so later returns need no close; on
    // failure it is still ours.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (maxBytes < 0) {
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return data;
    }
    // Read in pieces up to one byte past the limit: a file that grew since fstat is caught as well.
    QByteArray data;
    // With a limit of 100, a file of 150 bytes skips the loop entirely. One that had 40 bytes at
    // fstat and grew to 150 is read, then refused by the size test below.
    while (st.st_size <= maxBytes && data.size() <= maxBytes) {
        const QByteArray piece = file.read(64 * 1024);
        if (piece.isEmpty()) break;
        data += piece;
    }
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    if (st.st_size > maxBytes || data.size() > maxBytes) {
        // The flag is only ever set to true, so the caller must start it as false to tell this
        // case from other failures.
        if (tooLarge) *tooLarge = true;
        return std::nullopt;
    }
    return data;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path) { return readRegular(path, O_NOFOLLOW); }

std::optional<QByteArray> readRegularFileThroughLinks(const QString &path, qint64 maxBytes, bool *tooLarge)
{
    return readRegular(path, 0, maxBytes, tooLarge);
}

bool isOtherThanRegularFile(const QString &path)
{
    struct stat st {};
    // A dangling link makes stat fail and so counts as nothing there.
    return ::stat(native(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace lumenframe::LocalFiles

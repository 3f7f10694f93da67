/*
 * Records which file a descriptor is open on and later checks another descriptor against that
 * record. of() prefers the inode generation and falls back to byContents(), which hashes the file
 * instead. matches() repeats whichever of the two the record was made with.
 */
#include "FileIdentity.h"

#include <QCryptographicHash>

#include <cerrno>
#include <vector>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe {
namespace {

std::optional<quint32> generationOf(int fd)
{
    // The kernel writes an int, whatever the request's declared type says.
    int generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) return std::nullopt;
    return quint32(generation);
}

// The SHA-256 of everything in the file, read from its start without moving its offset; empty when a
// read fails.
QByteArray digestOf(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> chunk(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        // An interrupted read is repeated at the same offset, so no bytes are skipped or hashed
        // twice.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        // Even an empty file yields a 32-byte digest, so an empty result can only mean a failed
        // read.
        if (n == 0) return hash.result();
        hash.addData(QByteArrayView(chunk.data(), n));
        at += n;
    }
}

} // namespace

FileIdentity FileIdentity::of(int fd)
{
    FileIdentity identity;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return identity;
    identity.m_generation = generationOf(fd);
    if (!identity.m_generation) return byContents(fd);
    identity.m_device = quint64(st.st_dev);
    identity.m_inode = quint64(st.st_ino);
    identity.m_owner = quint32(st.st_uid);
    return identity;
}

FileIdentity FileIdentity::byContents(int fd)
{
    FileIdentity identity;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return identity;
    identity.m_digest = digestOf(fd);
    // The inode is still 0 here, so isKnown() is false for the identity returned.
    if (identity.m_digest.isEmpty()) return identity;
    identity.m_device = quint64(st.st_dev);
    identity.m_inode = quint64(st.st_ino);
    identity.m_owner = quint32(st.st_uid);
    return identity;
}

bool FileIdentity::matches(int fd) const
{
    struct stat st {};
    if (!isKnown() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (quint64(st.st_dev) != m_device || quint64(st.st_ino) != m_inode || quint32(st.st_uid) != m_owner) return false;
    // A generation that can't be read now is nullopt and compares unequal, so the answer is no.
    if (m_generation) return generationOf(fd) == m_generation;
    // Comes last because it reads the whole file; differing numbers or owner have already
    // returned.
    return !m_digest.isEmpty() && digestOf(fd) == m_digest;
}

} // namespace lumenframe

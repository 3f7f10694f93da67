#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace lumenframe {

// Which file a descriptor is open on, in terms that another file at the same place cannot copy. The
// device and inode numbers alone do not do: a file system hands a freed inode number to the next file
// made, at once, so a file someone else makes after ours was deleted may carry both. The inode's
// generation, which the file system draws anew for every file it makes, tells them apart; where the
// file system keeps none that can be read (tmpfs, FUSE), a digest of the contents taken when the file
// was written stands in for it, and checking such a file reads it whole. The owner counts too: on a
// file system that lets a file's owner set its generation, another user could copy ours onto a file of
// theirs, and a file of theirs with our bytes could change after it was checked.
class FileIdentity {
public:
    FileIdentity() = default;

    // The identity of the file open at `fd`; an unknown one when it cannot be read. Reads the whole file
    // where the file system keeps no generation.
    static FileIdentity of(int fd);
    // The identity by device, inode and contents, whatever the file system keeps: for tests of the
    // file systems without generations.
    static FileIdentity byContents(int fd);

    bool isKnown() const { return m_inode != 0; }
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }
    // Whether `fd` is open on this very file, as it was written: never for an unknown identity. May read
    // the whole file (see of()).
    bool matches(int fd) const;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;

private:
    quint64 m_device = 0;
    quint64 m_inode = 0;
    quint32 m_owner = 0;
    std::optional<quint32> m_generation;
    // SHA-256 of the contents, when there is no generation.
    QByteArray m_digest;
};

} // namespace lumenframe

// Telling a file from another one that was given its inode number after it was deleted.
#include "FileIdentity.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumenframe;

namespace {

int create(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint64 inodeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? quint64(st.st_ino) : 0;
}

// The file at `path` deleted, and files made in its folder until one gets its inode number back: that
// one's descriptor, or -1. The misses stay until the folder goes, so that each try draws a new number.
int madeAtFreedInode(const QString &path, quint64 inode, const QByteArray &bytes)
{
    ::unlink(QFile::encodeName(path).constData());
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int fd = create(path + QStringLiteral(".made-%1").arg(attempt), bytes);
        if (fd < 0) return -1;
        if (inodeOf(fd) == inode) return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

TEST(FileIdentity, TheWrittenFileMatchesAndAFileAtItsFreedInodeDoesNot)
{
    const QByteArray ours(64 * 1024, 'o');
    const struct {
        const char *name;
        std::function<FileIdentity(int)> take;
        QByteArray theirs;
    } cases[] = {
        {"by generation, other bytes", &FileIdentity::of, QByteArray(ours.size(), 't')},
        {"by generation, the same bytes", &FileIdentity::of, ours},
        {"by contents, other bytes", &FileIdentity::byContents, QByteArray(ours.size(), 't')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.mp4"));
        const int fd = create(path, ours);
        ASSERT_GE(fd, 0);
        const FileIdentity identity = c.take(fd);
        ASSERT_TRUE(identity.isKnown());
        EXPECT_TRUE(identity.matches(fd));
        const quint64 inode = inodeOf(fd);
        ::close(fd);

        const int other = madeAtFreedInode(path, inode, c.theirs);
        ASSERT_GE(other, 0) << "the file system never gave the inode number out again";
        EXPECT_FALSE(identity.matches(other));
        ::close(other);
    }
}

// A file system that keeps no generation (tmpfs) is checked by the contents written.
TEST(FileIdentity, WithoutAGenerationTheContentsDecide)
{
    if (!QDir(QStringLiteral("/dev/shm")).exists()) GTEST_SKIP() << "no tmpfs at /dev/shm";
    QTemporaryDir dir(QStringLiteral("/dev/shm/lumenframe-identity-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const int fd = create(dir.filePath(QStringLiteral("rec.mp4")), QByteArray(4096, 'o'));
    ASSERT_GE(fd, 0);
    const FileIdentity identity = FileIdentity::of(fd);
    EXPECT_EQ(identity, FileIdentity::byContents(fd));
    EXPECT_TRUE(identity.matches(fd));
    // The same file with other bytes in it is no longer what was written.
    ASSERT_EQ(::pwrite(fd, "x", 1, 100), 1);
    EXPECT_FALSE(identity.matches(fd));
    ::close(fd);
}

TEST(FileIdentity, WhatIsNotARegularFileIsUnknownAndMatchesNothing)
{
    QTemporaryDir dir;
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const FileIdentity identity = FileIdentity::of(folder);
    EXPECT_FALSE(identity.isKnown());
    EXPECT_FALSE(identity.matches(folder));
    EXPECT_FALSE(FileIdentity().matches(folder));
    ::close(folder);
}

/*
 * Creates a new file and ties its descriptor to a shared owner that closes it.
 */
#include "CreatedFile.h"

#include "FileError.h"
#include "LocalFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace lumenframe {

namespace {

std::shared_ptr<const int> owned(int descriptor)
{
    // Null makes descriptor() report -1, and close() is never called on a negative number.
    if (descriptor < 0) return nullptr;
    return std::shared_ptr<const int>(new int(descriptor), [](const int *fd) {
        ::close(*fd);
        delete fd;
    });
}

} // namespace

CreatedFile::CreatedFile(QString path, int descriptor) : m_path(std::move(path)), m_descriptor(owned(descriptor)) {}

CreatedFile CreatedFile::create(const QString &path)
{
    // 0666 lets the umask decide, as for any file the user saves.
    const int fd =
        ::open(LocalFiles::native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A taken name fails with EEXIST, which createUnique() answers by trying the next number.
    if (fd < 0) throw FileError(errno, path, QStringLiteral("create"));
    return CreatedFile(path, fd);
}

} // namespace lumenframe

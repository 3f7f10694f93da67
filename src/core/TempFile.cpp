#include "TempFile.h"

#include "FileError.h"
#include "LocalFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace lumenframe {

using LocalFiles::fillAndClose;
using LocalFiles::joined;
using LocalFiles::native;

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
        if (const int error = fillAndClose(fd, bytes)) {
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
    if (!m_path.isEmpty()) ::unlink(m_path.constData());
    m_path.clear();
}

} // namespace lumenframe

#pragma once

// A finished recording as the writer hands it on, made from a file a test wrote itself: with the
// identity of the file at the path, which the upload checks before it reads a byte.

#include "FileIdentity.h"
#include "recording/RecordingPlan.h"

#include <QFile>
#include <QString>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe::test {

inline RecordingOutput recordingAt(const QString &path, int width, int height, double duration)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return RecordingOutput(QUrl::fromLocalFile(path), width, height, duration, 0);
    }
    RecordingOutput output(QUrl::fromLocalFile(path), width, height, duration, qint64(st.st_size),
                           FileIdentity::of(fd));
    ::close(fd);
    return output;
}

} // namespace lumenframe::test

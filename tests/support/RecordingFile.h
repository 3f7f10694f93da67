#pragma once

// A finished recording as the writer hands it on, made from a file a test wrote itself: with the
// device and inode of the file at the path, which the upload checks before it reads a byte.

#include "recording/RecordingPlan.h"

#include <QFile>
#include <QString>
#include <QUrl>

#include <sys/stat.h>

namespace lumenframe::test {

inline RecordingOutput recordingAt(const QString &path, int width, int height, double duration)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return RecordingOutput(QUrl::fromLocalFile(path), width, height, duration, 0);
    return RecordingOutput(QUrl::fromLocalFile(path), width, height, duration, qint64(st.st_size), quint64(st.st_dev),
                           quint64(st.st_ino));
}

} // namespace lumenframe::test

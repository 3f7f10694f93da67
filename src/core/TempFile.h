#pragma once

#include <QByteArray>
#include <QString>

namespace lumenframe {

// A file written beside its final place; removed unless it was moved there.
//
// A process killed while saving leaves its temporary file behind. The writer holds an exclusive lock
// on its file for as long as the file lives, so removeStale() can tell a leftover of a dead process
// (nobody holds the lock) from a file another process is writing right now.
class TempFile {
public:
    // Writes the bytes into a new hidden file in the folder, flushed to disk. Throws FileError.
    TempFile(const QString &folder, const QByteArray &bytes);
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile();

    const QByteArray &path() const { return m_path; }

    // Moves the file to the target unless something already has that name (EEXIST): the one step
    // that makes a finished file appear, and never over another one. The error, or 0.
    int moveTo(const QByteArray &target);

    // Whether the name is one a TempFile gives its files.
    static bool isTempName(const QString &name);

    // Removes the temporary files in the folder that no living writer holds; leaves everything else,
    // and every file it cannot be sure about (another user's, one on a file system without locks).
    static void removeStale(const QString &folder);

private:
    int copyTo(const QByteArray &target);
    void discard();

    QByteArray m_path;
    int m_fd = -1; // open, and locked, until the file is moved or removed
};

} // namespace lumenframe

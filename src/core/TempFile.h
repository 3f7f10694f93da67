#pragma once

#include <QByteArray>
#include <QString>

namespace lumenframe {

// A file written beside its final place; removed unless it was moved there.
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

private:
    int copyTo(const QByteArray &target);
    void discard();

    QByteArray m_path;
};

} // namespace lumenframe

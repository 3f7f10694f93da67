#pragma once

// Why an image file did not open, and the sentence the open alert says about it. A file that is a
// picture of a kind that cannot be read keeps the platform's corrupt-file wording; every other reason
// says what is true of the file.

#include <QSize>
#include <QString>
#include <QStringList>

namespace lumenframe {

struct OpenFailure {
    enum class Problem {
        notLocal,     // a URL that is no file on this computer
        missing,      // no such file (or a folder on the way is missing)
        notPermitted, // the user may not read it
        unreadable,   // another error of the file system; `reason` says which
        folder,
        notAFile,     // a pipe, device or socket: reading it could wait for ever
        notImage,     // its content is no picture at all
        unsupported,  // a picture of a kind that cannot be decoded here
        damaged,      // a picture whose header or data is cut short or broken
        changed,      // it was replaced while it was being opened
        tooLarge,     // its picture would need more memory than the decode budget holds
    };

    Problem problem = Problem::unsupported;
    // The file's name as the user knows it (the last part of its path or URL).
    QString name;
    QString reason;
    QSize size;
    qint64 bytes = 0;
    qint64 limit = 0;

    // "The file “NAME” couldn’t be opened because …", the name without direction controls.
    QString message() const;
    // The alert's informative text for several failures at once, and the lines of its details.
    static QString summary(qsizetype count);
    static QString details(const QList<OpenFailure> &failures);
};

} // namespace lumenframe

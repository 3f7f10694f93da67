#pragma once

// The names captures are saved under in the user's folders, and writing a file under such a name
// without ever replacing one.

#include "CreatedFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <functional>

namespace lumenframe::FileNaming {

// "Lumenframe yyyy-MM-dd at HH.mm.ss.png" in the given time zone.
QString saveName(const QDateTime &date, const QTimeZone &timeZone);

// The name with " n" before its last extension ("a.png", 2 -> "a 2.png"); n < 2 gives the name itself.
QString numberedName(const QString &name, int n);

// Whether anything (a file, a folder, a dangling link) has that path.
bool fileExists(const QString &path);

// The first of name, "name 2", "name 3"... in the folder at which nothing exists. Reserves nothing:
// use writeUnique or createUnique to put a file there.
QUrl uniqueURL(const QUrl &folder, const QString &name,
               const std::function<bool(const QString &)> &exists = fileExists);

// Writes the bytes as a new, complete file in the existing folder under the first free name of
// uniqueURL's sequence, and returns its URL. The file appears whole (written aside, then linked in)
// and an existing file is never replaced, also when another writer takes the same name at the same
// moment: the next number is taken instead. When the file written aside was taken over by someone else
// before it reached its name, its bytes are kept under the next free name and FileError::keptElsewhere
// names that file: a save is never reported where its file is not. Throws FileError.
QUrl writeUnique(const QUrl &folder, const QString &name, const QByteArray &bytes);

// Creates an empty file exclusively under the first free name of that sequence, for a writer that
// fills it later through the descriptor it comes with (a recording). Throws FileError.
CreatedFile createUnique(const QUrl &folder, const QString &name);

} // namespace lumenframe::FileNaming

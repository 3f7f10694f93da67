#pragma once

// Small POSIX file helpers shared by the history and the savers: they keep errno for the messages shown
// to the user and never follow a link where a link could lead out of a folder.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenframe::LocalFiles {

// The local path of a file URL, without a trailing "/".
QString localPath(const QUrl &url);

// The path in the file system's encoding.
QByteArray native(const QString &path);

// The local folder of a URL; throws FileError for an empty one, which would otherwise read as the root.
QString requireFolder(const QUrl &folder);

QString joined(const QString &folder, const QString &name);

// Writes all bytes, retrying short writes; the error, or 0.
int writeAll(int fd, const QByteArray &bytes);

// Fills a freshly created file, flushes it to disk and closes it; the first error, or 0. Takes the
// descriptor: it is closed in every case.
int fillAndClose(int fd, const QByteArray &bytes);

// mkdir -p that keeps the reason of a failure for the message shown to the user.
int makeFolders(const QString &path);

// makeFolders for a folder only its owner may enter (0700): made so when it is new, and narrowed to its
// owner when it exists and is ours. Its parents are made as makeFolders makes them.
int makePrivateFolder(const QString &path);

// A plain name of an entry inside a folder, never a path that leads out of it.
bool isPlainName(const QString &name);

// A regular file itself, not a link to something that may lie outside the folder.
bool isRegularFile(const QString &path);

// Reads the whole file unless it is a link or not a regular file.
std::optional<QByteArray> readRegularFile(const QString &path);

// The same for a file the user may keep as a link (a settings file, an autostart entry): links are
// followed, and what they lead to must be a regular file. Never waits on a FIFO or a device. A file of
// more than maxBytes (when given) is not read at all, and sets *tooLarge.
std::optional<QByteArray> readRegularFileThroughLinks(const QString &path, qint64 maxBytes = -1,
                                                      bool *tooLarge = nullptr);

// Whether something other than a regular file (through links) is at the path: a FIFO, a socket, a
// device or a folder. False when nothing is there.
bool isOtherThanRegularFile(const QString &path);

} // namespace lumenframe::LocalFiles

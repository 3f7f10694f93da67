#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <functional>

namespace lumenframe {

// A file written beside its final place; removed unless it was moved there.
//
// A process killed while saving leaves its temporary file behind. The writer holds an exclusive lock
// on its file for as long as the file lives, so removeStale() can tell a leftover of a dead process
// (nobody holds the lock) from a file another process is writing right now.
//
// The file is made, moved and removed through its folder's descriptor, taken when it is made: a folder
// path that leads elsewhere meanwhile moves nothing into another folder.
//
// In a folder others can write to, its name may be taken over while it is written (the file moved
// aside, a link put in its place). A move first checks that the name still holds this very file, with
// no other link to it, and afterwards that the name moved to holds it; when either check fails the
// move reports `displaced` and the file's bytes go on under a new temporary name, for the caller to
// keep elsewhere or to drop.
class TempFile {
public:
    // What a move returns when the file's name no longer led to this file, before or after the move.
    static constexpr int displaced = ESTALE;

    // Writes the bytes into a new hidden file in the folder, flushed to disk. Throws FileError. The
    // mode is narrowed by the umask; 0666 lets the umask decide, as for any file the user saves.
    TempFile(const QString &folder, const QByteArray &bytes, unsigned mode = 0666);
    // A new, empty hidden file in the folder, for a writer that fills it through descriptor() and then
    // calls sync(). Throws FileError.
    explicit TempFile(const QString &folder, unsigned mode = 0666);
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile();

    const QByteArray &path() const { return m_path; }
    // The file, open for reading and writing, while it lives here.
    int descriptor() const { return m_fd; }
    // The folder it was made in.
    int folderDescriptor() const { return m_dir; }

    // Flushes what was written through descriptor() to disk. The error, or 0.
    int sync();

    // Moves the file to the target unless something already has that name (EEXIST): the one step
    // that makes a finished file appear, and never over another one, nor a part of one: on file systems
    // without a no-replace rename or hard links the name is first taken by an empty file of ours, which
    // the whole file then replaces. The error, `displaced`, or 0.
    int moveTo(const QByteArray &target);
    // The same for a name in its own folder.
    int moveToName(const QString &name);
    // Moves the file to a name in its own folder in one step, replacing what has that name: only for a
    // file that takes the place of one of our own. The error, `displaced`, or 0.
    int replace(const QString &name);

    // Whether the name is one a TempFile gives its files.
    static bool isTempName(const QString &name);

    // Removes the files in the folder whose names `isLeftover` accepts (by default the temporary files)
    // and that no living writer holds; leaves everything else, and every file it cannot be sure about
    // (another user's, one on a file system without locks).
    static void removeStale(const QString &folder,
                            const std::function<bool(const QString &name)> &isLeftover = isTempName);

private:
    int moveAt(int targetFolder, const QByteArray &target);
    int reserveAndReplace(int targetFolder, const QByteArray &target);
    void create(const QString &folder);
    void createName();
    // Whether our name still holds this file, and it has no other name.
    bool holdsName() const;
    // Whether the name in the folder leads to this file.
    bool isAt(int folder, const QByteArray &name) const;
    // Carries the bytes over to a new file under a new temporary name; `displaced`, or the error.
    int displace();
    void discard();

    QString m_folder;
    QByteArray m_path;
    QByteArray m_name;
    unsigned m_mode = 0666;
    int m_dir = -1;
    int m_fd = -1; // open, and locked, until the file is moved or removed
};

} // namespace lumenframe

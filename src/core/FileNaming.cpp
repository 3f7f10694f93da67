#include "FileNaming.h"

#include "FileError.h"
#include "LocalFiles.h"
#include "TempFile.h"

#include <QLocale>

#include <cerrno>

#include <sys/stat.h>

namespace lumenframe::FileNaming {

using LocalFiles::joined;
using LocalFiles::localPath;
using LocalFiles::native;
using LocalFiles::requireFolder;

QString saveName(const QDateTime &date, const QTimeZone &timeZone)
{
    return QStringLiteral("Lumenframe ") +
           QLocale::c().toString(date.toTimeZone(timeZone), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) +
           QStringLiteral(".png");
}

QString numberedName(const QString &name, int n)
{
    if (n < 2) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= 0) return name + QLatin1Char(' ') + QString::number(n);
    return name.left(dot) + QLatin1Char(' ') + QString::number(n) + name.mid(dot);
}

bool fileExists(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

QUrl uniqueURL(const QUrl &folder, const QString &name, const std::function<bool(const QString &)> &exists)
{
    const QString dir = localPath(folder);
    QString candidate = joined(dir, name);
    for (int n = 2; exists(candidate); ++n)
        candidate = joined(dir, numberedName(name, n));
    return QUrl::fromLocalFile(candidate);
}

namespace {

// Enough for any burst of captures in one second; beyond it something else fills the folder.
constexpr int kMaxNumber = 100000;

} // namespace

QUrl writeUnique(const QUrl &folder, const QString &name, const QByteArray &bytes)
{
    const QString dir = requireFolder(folder);
    TempFile temp(dir, bytes);
    // A temporary file whose name someone else took over is never reported saved: its bytes are kept
    // under the next free name and the save fails. Bounded, against one who keeps doing it.
    int displacements = 0;
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString candidateName = numberedName(name, n);
        const QString candidate = joined(dir, candidateName);
        // Skips names known to be taken; the move itself decides for a name that is taken meanwhile.
        if (fileExists(candidate)) continue;
        const int error = temp.moveToName(candidateName);
        if (!error && displacements) throw FileError::keptElsewhere(TempFile::displaced, candidate);
        if (!error) return QUrl::fromLocalFile(candidate);
        if (error == TempFile::displaced && ++displacements < 3) continue;
        if (error != EEXIST) throw FileError(error, candidate, QStringLiteral("write"));
    }
    throw FileError(EEXIST, joined(dir, name), QStringLiteral("find a free name for"));
}

CreatedFile createUnique(const QUrl &folder, const QString &name)
{
    const QString dir = requireFolder(folder);
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString candidate = joined(dir, numberedName(name, n));
        try {
            return CreatedFile::create(candidate);
        } catch (const FileError &error) {
            if (error.code() != EEXIST) throw;
        }
    }
    throw FileError(EEXIST, joined(dir, name), QStringLiteral("find a free name for"));
}

} // namespace lumenframe::FileNaming

/*
 * Writes captured PNG bytes into a folder and turns any failure into one line of text. save() does
 * the work and reports trouble by throwing; saveNow() calls it and folds the exception into an
 * Outcome through describe(), and saveInBackground() runs saveNow() on an executor. No state is
 * kept between calls.
 */
#include "CaptureSaver.h"

#include "Executor.h"
#include "FileError.h"
#include "FileNaming.h"
#include "LocalFiles.h"
#include "ShownText.h"
#include "TempFile.h"
#include "WorkInFlight.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>

namespace lumenframe::CaptureSaver {

using LocalFiles::localPath;

QUrl save(const QByteArray &png, const QDateTime &date, const QUrl &folder)
{
    const QString dir = LocalFiles::requireFolder(folder);
    // Gives 0 or an errno value. The folder has to exist before writeUnique() puts its temporary
    // file there.
    if (const int error = LocalFiles::makeFolders(dir))
        throw FileError(error, dir, QStringLiteral("create the folder"));
    TempFile::removeStale(dir);
    // A capture at 14:07:09 local time becomes "Lumenframe 2026-03-05 at 14.07.09.png"; a second
    // one in that second gets "14.07.09 2.png".
    return FileNaming::writeUnique(folder, FileNaming::saveName(date, QTimeZone::systemTimeZone()), png);
}

Outcome saveNow(const QByteArray &png, const QDateTime &date, const QUrl &folder)
{
    try {
        return Outcome::saved(save(png, date, folder));
    } catch (const std::exception &error) {
        return Outcome::failed(describe(error, folder));
    }
}

// Picture, date and folder are taken by value: references could dangle once the coroutine is
// suspended.
QCoro::Task<Outcome> saveInBackground(Executor &saving, QByteArray png, QDateTime date, QUrl folder)
{
    // The hold goes with the work, so a quit waits for the file even when the awaiting side is gone.
    auto work = [png, date, folder, inFlight = WorkInFlight::shared().hold()]() -> Outcome {
        return saveNow(png, date, folder);
    };
    auto writing = saving.run(std::move(work));
    co_return co_await std::move(writing);
}

namespace {

// ".Lumenframe Recording 2026-03-05 at 14.07.09 2.mp4.part"
bool isRecordingCopyName(const QString &name)
{
    // Anchored at both ends, so a finished "Lumenframe Recording ….mp4" without the leading dot
    // and ".part" doesn't match.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.Lumenframe Recording \\d{4}-\\d{2}-\\d{2} at \\d{2}\\.\\d{2}\\.\\d{2}( \\d+)?\\.mp4\\.part$"));
    return pattern.match(name).hasMatch();
}

} // namespace

void removeLeftovers(const QUrl &folder)
{
    const QString dir = localPath(folder);
    if (dir.isEmpty()) return;
    TempFile::removeStale(dir,
                          [](const QString &name) { return TempFile::isTempName(name) || isRecordingCopyName(name); });
}

QString shownFolder(const QUrl &folder)
{
    const QString path = localPath(folder);
    QString home = QDir::cleanPath(QDir::homePath());
    // A home of "/" is cut to nothing, and the path is then shown in full instead of "/data"
    // turning into "~/data".
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    // Shown, not used: a folder's direction controls would turn its name and the words after it around.
    auto shown = [](const QString &text) { return ShownText::withoutDirectionControls(text); };
    if (home.isEmpty()) return shown(path);
    // Only a leading home folder that ends at a folder boundary: /home/al is not the start of /home/alice.
    if (path == home) return QStringLiteral("~");
    // mid() keeps the slash: with home /home/al, /home/al/Pictures reads "~/Pictures".
    if (path.startsWith(home + QLatin1Char('/'))) return shown(QLatin1Char('~') + path.mid(home.size()));
    return shown(path);
}

QString describe(const std::exception &error, const QUrl &folder)
{
    const QString shown = shownFolder(folder);
    if (const auto *fileError = dynamic_cast<const FileError *>(&error)) {
        // Must come before the switch: the bytes do exist under another name, which a text chosen
        // by code would hide.
        if (fileError->isKeptElsewhere()) return fileError->description();
        switch (fileError->code()) {
        case EACCES:
        case EPERM:
            return QStringLiteral("No permission to write to ") + shown;
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("The disk is full");
        case EROFS:
            return shown + QStringLiteral(" is read-only");
        default:
            break;
        }
    }
    // Reached by codes not listed above and by exceptions other than FileError.
    return QStringLiteral("Can't save into ") + shown;
}

} // namespace lumenframe::CaptureSaver

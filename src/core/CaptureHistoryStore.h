#pragma once

// The recent-captures history: a folder of PNG files with an "index.json".

#include "CaptureRecord.h"
#include "FileError.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <mutex>
#include <optional>

namespace lumenframe {

// The history folder with its index, newest first, bounded to a limit. Its changes write files and are
// made on one thread of the caller's choosing (the export service's history thread), one after another;
// records() may be read meanwhile from any thread and gives the list as it stands between two changes.
class CaptureHistoryStore final {
public:
    // Creates the folder (with its parents) and reads the index; throws FileError only when the folder
    // cannot be created. An unreadable or undecodable index, or anything at its name that is not a
    // regular file, opens an empty history and leaves every picture alone. Opening also clears what a
    // killed process left: temporary files no living writer holds are removed, and capture pictures
    // that no record lists (with a readable index, or none) are listed again, newest first, and the
    // index rewritten. Nothing else is written while opening. The folder is the user's alone (0700,
    // narrowed when it is ours and wider) and so are the pictures and the index (0600), whatever the umask.
    CaptureHistoryStore(const QUrl &directory, int limit);
    CaptureHistoryStore(const CaptureHistoryStore &) = delete;
    CaptureHistoryStore &operator=(const CaptureHistoryStore &) = delete;

    // "Lumenframe/History" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    static QUrl defaultDirectory();

    const QUrl &directory() const { return m_directory; }
    int limit() const { return m_limit; }
    QList<CaptureRecord> records() const;

    QUrl url(const CaptureRecord &record) const;

    // Writes the PNG as a new file, puts its record first, cuts the history to the limit (deleting the
    // files of the records cut) and rewrites the index. A failed write of the PNG throws and changes
    // nothing; a failed index write throws after the record was added. A point scale that is not a
    // finite number is stored as absent. The record's id is `id` when one is given (a capture listed
    // before its record is written keeps its place), unless its file name is taken: then a fresh one.
    CaptureRecord add(const QByteArray &png, qint64 pixelWidth, qint64 pixelHeight, CaptureRecord::Kind kind,
                      std::optional<double> pointScale, const QDateTime &date, const QUuid &id = QUuid());
    // Both do nothing, and write nothing, for an id that no record has; setUploadedURL likewise for
    // an empty or invalid URL.
    void setUploadedURL(const QUrl &url, const QUuid &id);
    void remove(const QUuid &id);

    // The image file decoded with its orientation applied and scaled down so that neither side exceeds
    // maxPixelSize; none when the file cannot be read or decoded.
    static std::optional<QImage> thumbnail(const QUrl &file, int maxPixelSize);

    // The index form and its reading (see CaptureIndex).
    static QByteArray encodeIndex(const QList<CaptureRecord> &records);
    static std::optional<QList<CaptureRecord>> decodeIndex(const QByteArray &data);

    // The PNG file name of a capture: "capture-yyyyMMdd-HHmmss-<first 8 hex of the id>.png", local time.
    static QString fileName(const QDateTime &date, const QUuid &id);

private:
    QString path(const QString &fileName) const;
    void prune();
    void persist(const QList<CaptureRecord> &records);
    void persist();

    QUrl m_directory;
    QString m_path;
    int m_limit;
    // Held by a change from its start to its index write, so index writes follow the changes' order.
    std::mutex m_changing;
    // Held only while the list is read or replaced: a reader never waits for a disk.
    mutable std::mutex m_listing;
    QList<CaptureRecord> m_records;
};

} // namespace lumenframe

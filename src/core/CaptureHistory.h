#pragma once

// The recent-captures history (a folder of PNG files with an "index.json") and the saving of captures
// into the user's save folder under dated names that never replace an existing file.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace lumenframe {

// A failed file operation: the errno value (0 when the system gave none) and the path it concerns.
class FileError : public std::runtime_error {
public:
    FileError(int code, const QString &path, const QString &operation);

    int code() const { return m_code; }
    const QString &path() const { return m_path; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    int m_code;
    QString m_path;
};

struct CaptureRecord {
    // Raw values are the case names, which are also their form in the index.
    enum class Kind { area, window, screen };
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    QUuid id;
    QDateTime date;   // always a whole second
    QString fileName; // a plain name inside the history folder
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    qint64 byteCount = 0;
    Kind kind = Kind::area;
    std::optional<double> pointScale;
    std::optional<QUrl> uploadedURL;

    friend bool operator==(const CaptureRecord &, const CaptureRecord &) = default;
};

// The history folder with its index, newest first, bounded to a limit. Used from the main thread only.
class CaptureHistoryStore final {
public:
    // Creates the folder (with its parents) and reads the index; throws FileError only when the folder
    // cannot be created. A missing, unreadable or undecodable index opens an empty history. Nothing is
    // written while opening.
    CaptureHistoryStore(const QUrl &directory, int limit);
    CaptureHistoryStore(const CaptureHistoryStore &) = delete;
    CaptureHistoryStore &operator=(const CaptureHistoryStore &) = delete;

    // "Lumenframe/History" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    static QUrl defaultDirectory();

    const QUrl &directory() const { return m_directory; }
    int limit() const { return m_limit; }
    const QList<CaptureRecord> &records() const { return m_records; }

    QUrl url(const CaptureRecord &record) const;

    // Writes the PNG as a new file, puts its record first, cuts the history to the limit (deleting the
    // files of the records cut) and rewrites the index. A failed write of the PNG throws and changes
    // nothing; a failed index write throws after the record was added. A point scale that is not a
    // finite number is stored as absent.
    CaptureRecord add(const QByteArray &png, qint64 pixelWidth, qint64 pixelHeight, CaptureRecord::Kind kind,
                      std::optional<double> pointScale, const QDateTime &date);
    // Both do nothing, and write nothing, for an id that no record has; setUploadedURL likewise for
    // an empty or invalid URL.
    void setUploadedURL(const QUrl &url, const QUuid &id);
    void remove(const QUuid &id);

    // The image file decoded with its orientation applied and scaled down so that neither side exceeds
    // maxPixelSize; none when the file cannot be read or decoded.
    static std::optional<QImage> thumbnail(const QUrl &file, int maxPixelSize);

    // The index form: a pretty-printed JSON array, keys sorted, every "/" escaped, upper-case ids, UTC
    // dates without fractions, absent optional keys left out. Throws std::domain_error for a point
    // scale that JSON cannot hold.
    static QByteArray encodeIndex(const QList<CaptureRecord> &records);
    // Any JSON of the index's shape; none when any record is malformed.
    static std::optional<QList<CaptureRecord>> decodeIndex(const QByteArray &data);

    // The PNG file name of a capture: "capture-yyyyMMdd-HHmmss-<first 8 hex of the id>.png", local time.
    static QString fileName(const QDateTime &date, const QUuid &id);

private:
    QString path(const QString &fileName) const;
    void prune();
    void persist();

    QUrl m_directory;
    QString m_path;
    int m_limit;
    QList<CaptureRecord> m_records;
};

namespace FileNaming {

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
// moment: the next number is taken instead. Throws FileError.
QUrl writeUnique(const QUrl &folder, const QString &name, const QByteArray &bytes);

// Creates an empty file exclusively under the first free name of that sequence, for a writer that
// fills it later (a recording). Throws FileError.
QUrl createUnique(const QUrl &folder, const QString &name);

} // namespace FileNaming

namespace CaptureSaver {

class Outcome {
public:
    // A failure without text; awaiting machinery needs it, saves never return it.
    Outcome() = default;
    static Outcome saved(QUrl url) { return Outcome(false, std::move(url), {}); }
    static Outcome failed(QString message) { return Outcome(true, {}, std::move(message)); }

    bool isSaved() const { return !m_failed; }
    // The file written, when saved.
    const QUrl &url() const { return m_url; }
    // The text for the user, when failed.
    const QString &message() const { return m_message; }

    friend bool operator==(const Outcome &, const Outcome &) = default;

private:
    Outcome(bool failed, QUrl url, QString message)
        : m_failed(failed), m_url(std::move(url)), m_message(std::move(message))
    {
    }
    bool m_failed = true;
    QUrl m_url;
    QString m_message;
};

// Creates the folder with its parents and writes the PNG there under saveName (current time zone),
// numbered when taken. Any thread. Throws FileError.
QUrl save(const QByteArray &png, const QDateTime &date, const QUrl &folder);

// save() on the thread pool; the caller only awaits the outcome. Never throws.
QCoro::Task<Outcome> saveInBackground(QByteArray png, QDateTime date, QUrl folder);

// The one line shown to the user for a failed save into the folder.
QString describe(const std::exception &error, const QUrl &folder);

// The folder's path with a leading home folder shown as "~".
QString shownFolder(const QUrl &folder);

} // namespace CaptureSaver

} // namespace lumenframe

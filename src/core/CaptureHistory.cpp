#include "CaptureHistory.h"

#include "AnnotationRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe {

namespace {

const QString kIndexName = QStringLiteral("index.json");

QString localPath(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// The local folder of a URL; an empty one would otherwise read as the root folder.
QString requireFolder(const QUrl &folder)
{
    const QString path = localPath(folder);
    if (path.isEmpty()) throw FileError(ENOENT, path, QStringLiteral("use the folder"));
    return path;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now, so that a late write error (a full disk on a network file system) is seen.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}

// Fills a freshly created file, flushes it to disk and closes it; the first error, or 0. Takes the
// descriptor: it is closed in every case.
int fillAndClose(int fd, const QByteArray &bytes)
{
    Descriptor file(fd);
    int error = writeAll(fd, bytes);
    if (!error && ::fsync(fd) != 0) error = errno;
    const int closeError = file.close();
    return error ? error : closeError;
}

// mkdir -p that keeps the reason of a failure for the message shown to the user.
int makeFolders(const QString &path)
{
    const QByteArray p = native(QDir::cleanPath(path));
    for (qsizetype i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        const QByteArray part = p.left(i);
        if (::mkdir(part.constData(), 0777) == 0) continue;
        const int error = errno;
        if (error != EEXIST) return error;
        struct stat st {};
        if (::stat(part.constData(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}

// A file written beside its final place; removed unless it was moved there.
class TempFile {
public:
    // Writes the bytes into a new hidden file in the folder, flushed to disk.
    TempFile(const QString &folder, const QByteArray &bytes)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name = QStringLiteral(".lumenframe-%1.tmp")
                                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
            m_path = native(joined(folder, name));
            // 0666 lets the umask decide, as for any file the user saves.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                const int error = errno;
                m_path.clear();
                throw FileError(error, folder, QStringLiteral("create a file in"));
            }
            if (const int error = fillAndClose(fd, bytes)) {
                discard();
                throw FileError(error, folder, QStringLiteral("write a file in"));
            }
            return;
        }
        m_path.clear();
        throw FileError(EEXIST, folder, QStringLiteral("create a file in"));
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() { discard(); }

    const QByteArray &path() const { return m_path; }

    // Moves the file to the target unless something already has that name (EEXIST): the one step
    // that makes a finished file appear, and never over another one.
    int moveTo(const QByteArray &target)
    {
        if (::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            m_path.clear();
            return 0;
        }
        int error = errno;
        if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
        // File systems without the no-replace rename: a hard link fails the same way on a taken name.
        if (::link(m_path.constData(), target.constData()) == 0) {
            discard();
            return 0;
        }
        error = errno;
        if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP) return error;
        return copyTo(target);
    }

private:
    // File systems without hard links: create the target exclusively and fill it. Not atomic, but it
    // still never replaces anything.
    int copyTo(const QByteArray &target)
    {
        QFile source(QFile::decodeName(m_path));
        if (!source.open(QIODevice::ReadOnly)) return EIO;
        const QByteArray bytes = source.readAll();
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        if (const int error = fillAndClose(fd, bytes)) {
            ::unlink(target.constData());
            return error;
        }
        discard();
        return 0;
    }

    void discard()
    {
        if (!m_path.isEmpty()) ::unlink(m_path.constData());
        m_path.clear();
    }

    QByteArray m_path;
};

// A name the index may give a record: a plain name of an entry inside the history folder, never a
// path that leads out of it.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A regular file itself, not a link to something that may lie outside the folder.
bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the whole file unless it is a link or not a regular file.
std::optional<QByteArray> readRegularFile(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

void appendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

QByteArray jsonNumber(double value)
{
    if (!std::isfinite(value)) throw std::domain_error("a point scale that is not a finite number");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

QString isoDate(const QDateTime &date)
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseIsoDate(const QString &text)
{
    // Internet date-time: whole seconds and an explicit zone, nothing more.
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    // toInteger gives the default for anything that is not a whole number in range.
    const qint64 a = value.toInteger(0);
    if (a != value.toInteger(1)) return std::nullopt;
    return a;
}

std::optional<QUuid> uuid(const QJsonValue &value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!value.isString() || !pattern.match(value.toString()).hasMatch()) return std::nullopt;
    return QUuid::fromString(value.toString());
}

std::optional<CaptureRecord> decodeRecord(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    CaptureRecord record;

    const auto id = uuid(object.value(QLatin1String("id")));
    const auto byteCount = integer(object.value(QLatin1String("byteCount")));
    const auto pixelWidth = integer(object.value(QLatin1String("pixelWidth")));
    const auto pixelHeight = integer(object.value(QLatin1String("pixelHeight")));
    const QJsonValue date = object.value(QLatin1String("date"));
    const QJsonValue fileName = object.value(QLatin1String("fileName"));
    const QJsonValue kind = object.value(QLatin1String("kind"));
    if (!id || !byteCount || !pixelWidth || !pixelHeight || !date.isString() || !fileName.isString() ||
        !kind.isString())
        return std::nullopt;
    const auto parsedDate = parseIsoDate(date.toString());
    const auto parsedKind = CaptureRecord::kindFromRawValue(kind.toString());
    if (!parsedDate || !parsedKind) return std::nullopt;

    record.id = *id;
    record.date = *parsedDate;
    record.fileName = fileName.toString();
    record.pixelWidth = *pixelWidth;
    record.pixelHeight = *pixelHeight;
    record.byteCount = *byteCount;
    record.kind = *parsedKind;

    const QJsonValue scale = object.value(QLatin1String("pointScale"));
    if (scale.isDouble())
        record.pointScale = scale.toDouble();
    else if (!scale.isUndefined() && !scale.isNull())
        return std::nullopt;

    const QJsonValue link = object.value(QLatin1String("uploadedURL"));
    if (link.isString()) {
        const QUrl url(link.toString(), QUrl::StrictMode);
        if (link.toString().isEmpty() || !url.isValid()) return std::nullopt;
        record.uploadedURL = url;
    } else if (!link.isUndefined() && !link.isNull()) {
        return std::nullopt;
    }
    return record;
}

} // namespace

FileError::FileError(int code, const QString &path, const QString &operation)
    : std::runtime_error(QStringLiteral("Could not %1 %2: %3")
                             .arg(operation, path,
                                  code ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("unknown error"))
                             .toStdString()),
      m_code(code), m_path(path)
{
}

// MARK: CaptureRecord

QString CaptureRecord::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::area:
        return QStringLiteral("area");
    case Kind::window:
        return QStringLiteral("window");
    case Kind::screen:
        return QStringLiteral("screen");
    }
    return {};
}

std::optional<CaptureRecord::Kind> CaptureRecord::kindFromRawValue(const QString &raw)
{
    for (const Kind kind : {Kind::area, Kind::window, Kind::screen})
        if (raw == rawValue(kind)) return kind;
    return std::nullopt;
}

// MARK: CaptureHistoryStore

CaptureHistoryStore::CaptureHistoryStore(const QUrl &directory, int limit)
    : m_path(QDir::cleanPath(QFileInfo(localPath(directory)).absoluteFilePath())), m_limit(std::max(limit, 1))
{
    m_directory = QUrl::fromLocalFile(m_path);
    if (const int error = makeFolders(m_path)) throw FileError(error, m_path, QStringLiteral("create the folder"));

    const auto data = readRegularFile(path(kIndexName));
    if (!data) return;
    const auto decoded = decodeIndex(*data);
    if (!decoded) return;
    // Records whose file has gone are dropped; so are names that do not stay inside this folder and
    // entries that are not plain files, so that a damaged index never makes pruning or removal touch
    // anything elsewhere.
    for (const CaptureRecord &record : *decoded)
        if (isPlainName(record.fileName) && isRegularFile(path(record.fileName))) m_records.append(record);
}

QUrl CaptureHistoryStore::defaultDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QUrl::fromLocalFile(data + QStringLiteral("/Lumenframe/History"));
}

QUrl CaptureHistoryStore::url(const CaptureRecord &record) const { return QUrl::fromLocalFile(path(record.fileName)); }

QString CaptureHistoryStore::path(const QString &fileName) const { return joined(m_path, fileName); }

QString CaptureHistoryStore::fileName(const QDateTime &date, const QUuid &id)
{
    const QString stamp = QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    const QString idPart = id.toString(QUuid::WithoutBraces).left(8).toLower();
    return QStringLiteral("capture-%1-%2.png").arg(stamp, idPart);
}

CaptureRecord CaptureHistoryStore::add(const QByteArray &png, qint64 pixelWidth, qint64 pixelHeight,
                                       CaptureRecord::Kind kind, std::optional<double> pointScale,
                                       const QDateTime &date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);

    CaptureRecord record;
    record.date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    record.pixelWidth = pixelWidth;
    record.pixelHeight = pixelHeight;
    record.byteCount = png.size();
    record.kind = kind;
    // JSON has no number for these, and a record the index cannot hold would fail every later write.
    if (pointScale && std::isfinite(*pointScale)) record.pointScale = pointScale;

    TempFile temp(m_path, png);
    // A name is taken only by an unlisted file of a lost index with the same second and id prefix;
    // a fresh id gives another name, and the existing file is left alone.
    for (int attempt = 0;; ++attempt) {
        record.id = QUuid::createUuid();
        record.fileName = fileName(record.date, record.id);
        const int error = temp.moveTo(native(path(record.fileName)));
        if (!error) break;
        if (error != EEXIST || attempt >= 16) throw FileError(error, path(record.fileName), QStringLiteral("write"));
    }

    m_records.prepend(record);
    prune();
    persist();
    return record;
}

void CaptureHistoryStore::setUploadedURL(const QUrl &url, const QUuid &id)
{
    // A link that is no URL would be written as one the index cannot read back, and an unreadable
    // index opens as an empty history.
    if (url.isEmpty() || !url.isValid()) return;
    for (CaptureRecord &record : m_records) {
        if (record.id != id) continue;
        record.uploadedURL = url;
        persist();
        return;
    }
}

void CaptureHistoryStore::remove(const QUuid &id)
{
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        if (m_records[i].id != id) continue;
        const CaptureRecord record = m_records.takeAt(i);
        ::unlink(native(path(record.fileName)).constData());
        persist();
        return;
    }
}

void CaptureHistoryStore::prune()
{
    if (m_records.size() <= m_limit) return;
    for (qsizetype i = m_limit; i < m_records.size(); ++i)
        ::unlink(native(path(m_records[i].fileName)).constData());
    m_records.resize(m_limit);
}

void CaptureHistoryStore::persist()
{
    const QByteArray data = encodeIndex(m_records);
    const QString indexPath = path(kIndexName);
    // QSaveFile writes through a link to its target; a link in place of the index is replaced instead.
    struct stat st {};
    if (::lstat(native(indexPath).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(native(indexPath).constData());

    QSaveFile file(indexPath);
    // Unbuffered, so that a short write (a full disk, a file size limit) shows in write()'s count:
    // through the buffer it is lost and commit() would put a cut-off index in place of the whole one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError(errno, indexPath, QStringLiteral("write"));
    if (file.write(data) != data.size()) {
        const int error = errno;
        file.cancelWriting();
        throw FileError(error, indexPath, QStringLiteral("write"));
    }
    if (!file.commit()) throw FileError(errno, indexPath, QStringLiteral("write"));
}

std::optional<QImage> CaptureHistoryStore::thumbnail(const QUrl &file, int maxPixelSize)
{
    if (maxPixelSize < 1) return std::nullopt;
    AnnotationRenderer::raiseDecodeLimit();
    QImageReader reader(localPath(file));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QByteArray CaptureHistoryStore::encodeIndex(const QList<CaptureRecord> &records)
{
    if (records.isEmpty()) return QByteArrayLiteral("[\n\n]");
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < records.size(); ++i) {
        const CaptureRecord &record = records[i];
        QList<std::pair<const char *, QByteArray>> fields;
        auto string = [](const QString &text) {
            QByteArray value;
            appendJsonString(value, text);
            return value;
        };
        // Keys in sorted order.
        fields.append({"byteCount", QByteArray::number(record.byteCount)});
        fields.append({"date", string(isoDate(record.date))});
        fields.append({"fileName", string(record.fileName)});
        fields.append({"id", string(record.id.toString(QUuid::WithoutBraces).toUpper())});
        fields.append({"kind", string(CaptureRecord::rawValue(record.kind))});
        fields.append({"pixelHeight", QByteArray::number(record.pixelHeight)});
        fields.append({"pixelWidth", QByteArray::number(record.pixelWidth)});
        if (record.pointScale) fields.append({"pointScale", jsonNumber(*record.pointScale)});
        if (record.uploadedURL)
            fields.append({"uploadedURL", string(QString::fromUtf8(record.uploadedURL->toEncoded()))});

        out += "  {\n";
        for (qsizetype f = 0; f < fields.size(); ++f) {
            out += "    \"";
            out += fields[f].first;
            out += "\" : ";
            out += fields[f].second;
            out += f + 1 < fields.size() ? ",\n" : "\n";
        }
        out += i + 1 < records.size() ? "  },\n" : "  }\n";
    }
    out += "]";
    return out;
}

std::optional<QList<CaptureRecord>> CaptureHistoryStore::decodeIndex(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<CaptureRecord> records;
    for (const QJsonValue &value : document.array()) {
        auto record = decodeRecord(value);
        if (!record) return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

// MARK: FileNaming

QString FileNaming::saveName(const QDateTime &date, const QTimeZone &timeZone)
{
    return QStringLiteral("Lumenframe ") +
           QLocale::c().toString(date.toTimeZone(timeZone), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) +
           QStringLiteral(".png");
}

QString FileNaming::numberedName(const QString &name, int n)
{
    if (n < 2) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= 0) return name + QLatin1Char(' ') + QString::number(n);
    return name.left(dot) + QLatin1Char(' ') + QString::number(n) + name.mid(dot);
}

bool FileNaming::fileExists(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

QUrl FileNaming::uniqueURL(const QUrl &folder, const QString &name, const std::function<bool(const QString &)> &exists)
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

QUrl FileNaming::writeUnique(const QUrl &folder, const QString &name, const QByteArray &bytes)
{
    const QString dir = requireFolder(folder);
    TempFile temp(dir, bytes);
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString candidate = joined(dir, numberedName(name, n));
        // Skips names known to be taken; the move itself decides for a name that is taken meanwhile.
        if (fileExists(candidate)) continue;
        const int error = temp.moveTo(native(candidate));
        if (!error) return QUrl::fromLocalFile(candidate);
        if (error != EEXIST) throw FileError(error, candidate, QStringLiteral("write"));
    }
    throw FileError(EEXIST, joined(dir, name), QStringLiteral("find a free name for"));
}

QUrl FileNaming::createUnique(const QUrl &folder, const QString &name)
{
    const QString dir = requireFolder(folder);
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString candidate = joined(dir, numberedName(name, n));
        const int fd = ::open(native(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return QUrl::fromLocalFile(candidate);
        }
        if (errno != EEXIST) throw FileError(errno, candidate, QStringLiteral("create"));
    }
    throw FileError(EEXIST, joined(dir, name), QStringLiteral("find a free name for"));
}

// MARK: CaptureSaver

QUrl CaptureSaver::save(const QByteArray &png, const QDateTime &date, const QUrl &folder)
{
    const QString dir = requireFolder(folder);
    if (const int error = makeFolders(dir)) throw FileError(error, dir, QStringLiteral("create the folder"));
    return FileNaming::writeUnique(folder, FileNaming::saveName(date, QTimeZone::systemTimeZone()), png);
}

QCoro::Task<CaptureSaver::Outcome> CaptureSaver::saveInBackground(QByteArray png, QDateTime date, QUrl folder)
{
    auto work = [png, date, folder]() -> Outcome {
        try {
            return Outcome::saved(save(png, date, folder));
        } catch (const std::exception &error) {
            return Outcome::failed(describe(error, folder));
        }
    };
    auto future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

QString CaptureSaver::shownFolder(const QUrl &folder)
{
    const QString path = localPath(folder);
    QString home = QDir::cleanPath(QDir::homePath());
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    if (home.isEmpty()) return path;
    // Only a leading home folder that ends at a folder boundary: /home/al is not the start of /home/alice.
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString CaptureSaver::describe(const std::exception &error, const QUrl &folder)
{
    const QString shown = shownFolder(folder);
    if (const auto *fileError = dynamic_cast<const FileError *>(&error)) {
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
    return QStringLiteral("Can't save into ") + shown;
}

} // namespace lumenframe

#include "CaptureHistoryStore.h"

#include "AnnotationRenderer.h"
#include "CaptureIndex.h"
#include "LocalFiles.h"
#include "TempFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe {

using LocalFiles::isPlainName;
using LocalFiles::isRegularFile;
using LocalFiles::joined;
using LocalFiles::localPath;
using LocalFiles::native;

namespace {

const QString kIndexName = QStringLiteral("index.json");
constexpr unsigned kPrivateFile = 0600;

// The capture PNGs in the folder that no record lists: a process killed between moving a capture in
// and rewriting the index leaves one behind. They are adopted, never removed: such a file may be the
// only copy of a capture the user took. The kind is not in the file; the name holds the date.
QList<CaptureRecord> unlistedCaptures(const QString &folder, const QSet<QString> &listed)
{
    static const QRegularExpression pattern(QStringLiteral("^capture-(\\d{8}-\\d{6})-[0-9a-f]{8}\\.png$"));
    QList<CaptureRecord> found;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch() || listed.contains(name)) continue;
        const QString file = joined(folder, name);
        struct stat st {};
        if (::lstat(native(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A file that does not even have a picture's header is no capture we wrote; it is left alone.
        const QSize size = QImageReader(file, "png").size();
        if (!size.isValid() || size.isEmpty()) continue;

        QDateTime date = QLocale::c().toDateTime(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        if (!date.isValid()) date = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        CaptureRecord record;
        record.id = QUuid::createUuid();
        record.date = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
        record.fileName = name;
        record.pixelWidth = size.width();
        record.pixelHeight = size.height();
        record.byteCount = st.st_size;
        record.kind = CaptureRecord::Kind::area;
        found.append(record);
    }
    return found;
}

} // namespace

CaptureHistoryStore::CaptureHistoryStore(const QUrl &directory, int limit)
    : m_path(QDir::cleanPath(QFileInfo(localPath(directory)).absoluteFilePath())), m_limit(std::max(limit, 1))
{
    m_directory = QUrl::fromLocalFile(m_path);
    // The user's captures are theirs alone, whatever the umask: the folder 0700, its files 0600.
    if (const int error = LocalFiles::makePrivateFolder(m_path))
        throw FileError(error, m_path, QStringLiteral("create the folder"));

    TempFile::removeStale(m_path);

    const QString indexPath = path(kIndexName);
    struct stat st {};
    const bool missing = ::lstat(native(indexPath).constData(), &st) != 0 && errno == ENOENT;
    std::optional<QList<CaptureRecord>> decoded;
    if (missing) {
        decoded.emplace();
    } else if (const auto data = LocalFiles::readRegularFile(indexPath)) {
        decoded = decodeIndex(*data);
    }
    // A damaged index opens an empty history and leaves every picture alone.
    if (!decoded) return;

    // Records whose file has gone are dropped; so are names that do not stay inside this folder and
    // entries that are not plain files, so that a damaged index never makes pruning or removal touch
    // anything elsewhere.
    QSet<QString> listed;
    for (const CaptureRecord &record : *decoded) {
        listed.insert(record.fileName);
        if (isPlainName(record.fileName) && isRegularFile(path(record.fileName))) m_records.append(record);
    }

    const QList<CaptureRecord> adopted = unlistedCaptures(m_path, listed);
    if (adopted.isEmpty()) return;
    for (const CaptureRecord &record : adopted) {
        const auto newer = [&](const CaptureRecord &other) { return other.date >= record.date; };
        const auto at = std::find_if_not(m_records.begin(), m_records.end(), newer);
        m_records.insert(at, record);
    }
    try {
        persist();
    } catch (const std::exception &) {
        // Listed in memory; the next change writes the index again.
    }
}

QUrl CaptureHistoryStore::defaultDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QUrl::fromLocalFile(data + QStringLiteral("/Lumenframe/History"));
}

QList<CaptureRecord> CaptureHistoryStore::records() const
{
    const std::lock_guard lock(m_listing);
    return m_records;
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
                                       const QDateTime &date, const QUuid &id)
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

    // The picture is written and synced before the change begins: only the rename waits for another change.
    TempFile temp(m_path, png, kPrivateFile);
    const std::lock_guard changing(m_changing);
    // A name is taken only by an unlisted file of a lost index with the same second and id prefix;
    // a fresh id gives another name, and the existing file is left alone. A temporary file taken over
    // on its way goes on under a fresh id too: the record names where its bytes are.
    for (int attempt = 0;; ++attempt) {
        record.id = attempt == 0 && !id.isNull() ? id : QUuid::createUuid();
        record.fileName = fileName(record.date, record.id);
        const int error = temp.moveToName(record.fileName);
        if (!error) break;
        if ((error != EEXIST && error != TempFile::displaced) || attempt >= 16)
            throw FileError(error, path(record.fileName), QStringLiteral("write"));
    }

    {
        const std::lock_guard lock(m_listing);
        m_records.prepend(record);
    }
    prune();
    persist();
    return record;
}

void CaptureHistoryStore::setUploadedURL(const QUrl &url, const QUuid &id)
{
    // A link that is no URL would be written as one the index cannot read back, and an unreadable
    // index opens as an empty history.
    if (url.isEmpty() || !url.isValid()) return;
    const std::lock_guard changing(m_changing);
    {
        const std::lock_guard lock(m_listing);
        const auto at = std::find_if(m_records.begin(), m_records.end(), [&](const auto &r) { return r.id == id; });
        if (at == m_records.end()) return;
        at->uploadedURL = url;
    }
    persist();
}

void CaptureHistoryStore::remove(const QUuid &id)
{
    const std::lock_guard changing(m_changing);
    std::optional<CaptureRecord> removed;
    {
        const std::lock_guard lock(m_listing);
        const auto at = std::find_if(m_records.begin(), m_records.end(), [&](const auto &r) { return r.id == id; });
        if (at == m_records.end()) return;
        removed = *at;
        m_records.erase(at);
    }
    ::unlink(native(path(removed->fileName)).constData());
    persist();
}

void CaptureHistoryStore::prune()
{
    QList<CaptureRecord> cut;
    {
        const std::lock_guard lock(m_listing);
        if (m_records.size() <= m_limit) return;
        cut = m_records.mid(m_limit);
        m_records.resize(m_limit);
    }
    for (const CaptureRecord &record : cut)
        ::unlink(native(path(record.fileName)).constData());
}

void CaptureHistoryStore::persist() { persist(records()); }

void CaptureHistoryStore::persist(const QList<CaptureRecord> &records)
{
    const QByteArray data = encodeIndex(records);
    // Written aside and moved over the index in one step: a link, a FIFO or any other entry at its name
    // is replaced, never written through.
    TempFile file(m_path, data, kPrivateFile);
    if (const int error = file.replace(kIndexName)) throw FileError(error, path(kIndexName), QStringLiteral("write"));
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
    return CaptureIndex::encode(records);
}

std::optional<QList<CaptureRecord>> CaptureHistoryStore::decodeIndex(const QByteArray &data)
{
    return CaptureIndex::decode(data);
}

} // namespace lumenframe

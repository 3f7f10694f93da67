#include "windows/recent/RecentModel.h"

#include "export/ExportService.h"

#include "DecodeBudget.h"
#include "FileManager.h"
#include "FreedMemory.h"
#include "LocalFiles.h"
#include "imagefiles/OpenedImage.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace lumenframe {
namespace {

// The memory decoding the capture needs, from its header alone; none when it is no picture.
std::optional<qint64> bytesNeeded(const QUrl &file)
{
    QImageReader header(file.toLocalFile());
    if (!header.size().isValid()) return std::nullopt;
    return OpenedImage::bytesNeeded(header.size(), header.imageFormat(), false);
}

} // namespace

RecentModel::RecentModel(CaptureHistoryStore *store, ExportService &exports, QObject *parent)
    : QObject(parent), openURL([](const QUrl &url) { QDesktopServices::openUrl(url); }),
      revealFile([](const QString &path) { FileManager::showItem(path); }), m_store(store), m_exports(exports)
{
    reload();
}

void RecentModel::setRecords(QList<CaptureRecord> records)
{
    m_records = std::move(records);
    emit recordsChanged();
}

void RecentModel::reload()
{
    const QList<CaptureRecord> stored = m_store ? m_store->records() : QList<CaptureRecord>();
    QSet<QUuid> storedIds;
    for (const CaptureRecord &record : stored)
        storedIds.insert(record.id);
    QList<CaptureRecord> listed;
    // A record written before its notice came takes its placeholder's card: one card per capture.
    for (const Taken &taken : std::as_const(m_taken))
        if (!storedIds.contains(taken.placeholder.id) && !m_removing.contains(taken.placeholder.id))
            listed << taken.placeholder;
    for (const CaptureRecord &record : stored)
        if (!m_removing.contains(record.id)) listed << record;
    setRecords(std::move(listed));
}

void RecentModel::addTaken(const QUuid &key, const QImage &image, CaptureRecord::Kind kind, const QDateTime &date)
{
    CaptureRecord placeholder;
    placeholder.id = key;
    placeholder.date = date;
    placeholder.pixelWidth = image.width();
    placeholder.pixelHeight = image.height();
    placeholder.kind = kind;
    auto landed = std::make_shared<QPromise<std::optional<CaptureRecord>>>();
    landed->start();
    m_taken.prepend(Taken{placeholder, std::move(landed)});
    // A quick scale: it stands for a second or two, until the stored capture's thumbnail replaces it.
    if (!image.isNull())
        m_thumbs.insert(
            key, image.scaled(thumbnailPixelSize, thumbnailPixelSize, Qt::KeepAspectRatio, Qt::FastTransformation));
    reload();
}

void RecentModel::recorded(const QUuid &key, const std::optional<CaptureRecord> &record)
{
    QList<Taken> landing;
    m_taken.removeIf([&](const Taken &taken) {
        if (taken.placeholder.id != key) return false;
        landing << taken;
        return true;
    });
    m_thumbs.remove(key);
    reload();
    // Last: what was asked of the card meanwhile may change the list again.
    for (const Taken &taken : std::as_const(landing)) {
        if (record) taken.landed->addResult(*record);
        taken.landed->finish();
    }
}

QCoro::Task<std::optional<CaptureRecord>> RecentModel::written(CaptureRecord record)
{
    // A card's record may be its placeholder's although the record has been written since.
    if (m_store)
        for (const CaptureRecord &stored : m_store->records())
            if (stored.id == record.id) co_return stored;
    const auto taken = std::find_if(m_taken.cbegin(), m_taken.cend(),
                                    [&record](const Taken &t) { return t.placeholder.id == record.id; });
    if (taken == m_taken.cend()) co_return record;
    const QPointer<RecentModel> self = this;
    const QFuture<std::optional<CaptureRecord>> landing = taken->landed->future();
    co_await QFuture<void>(landing);
    if (!self || landing.resultCount() == 0) co_return std::nullopt;
    co_return landing.result();
}

QCoro::Task<> RecentModel::whenWritten(CaptureRecord record, std::function<void(const CaptureRecord &)> act)
{
    const QPointer<RecentModel> self = this;
    auto landing = written(std::move(record));
    const std::optional<CaptureRecord> stored = co_await std::move(landing);
    if (self && stored) act(*stored);
}

std::optional<QString> RecentModel::filePath(const CaptureRecord &record) const
{
    if (!m_store || !LocalFiles::isPlainName(record.fileName)) return std::nullopt;
    return m_store->url(record).toLocalFile();
}

std::optional<QImage> RecentModel::thumbnail(const CaptureRecord &record)
{
    if (const auto it = m_thumbs.constFind(record.id); it != m_thumbs.constEnd()) return *it;
    const std::optional<QString> path = filePath(record);
    if (!path || m_decoding.contains(record.id)) return std::nullopt;

    m_decoding.insert(record.id);
    ++m_decodesStarted;
    decode(record.id, QUrl::fromLocalFile(*path));
    return std::nullopt;
}

QCoro::Task<> RecentModel::decode(QUuid id, QUrl file)
{
    const QPointer<RecentModel> self(this);
    DecodeBudget &budget = DecodeBudget::shared();
    std::optional<QImage> image;
    auto sizing = budget.threads().run([file] { return bytesNeeded(file); });
    const std::optional<qint64> bytes = co_await std::move(sizing);
    if (self && bytes) {
        // The whole capture is decoded first: it waits its turn in the application's decode budget,
        // behind every picture asked for before it. The turn is awaited here, so however long the
        // queue stands, no decode thread waits in it.
        auto taking = budget.take(*bytes);
        std::shared_ptr<DecodeBudget::Share> share = co_await std::move(taking);
        if (self && share) {
            auto decoding = budget.threads().run([file, share = std::move(share)] {
                return CaptureHistoryStore::thumbnail(file, thumbnailPixelSize);
            });
            image = co_await std::move(decoding);
        }
    }
    if (self) self->decoded(id, std::move(image));
}

void RecentModel::decoded(const QUuid &id, std::optional<QImage> image)
{
    m_decoding.remove(id);
    // The whole captures decoded for the thumbnails stay with the decoding threads' allocator
    // otherwise.
    if (m_decoding.isEmpty()) platform::FreedMemory::giveBack();
    // A failure is not cached: the next request reads the file again.
    if (!image) return;
    m_thumbs.insert(id, *image);
    emit thumbnailReady(id);
}

void RecentModel::open(const CaptureRecord &record)
{
    whenWritten(record, [this](const CaptureRecord &stored) {
        if (filePath(stored)) onOpen(stored);
    });
}

void RecentModel::upload(const CaptureRecord &record)
{
    whenWritten(record, [this](const CaptureRecord &stored) {
        if (filePath(stored)) onUpload(stored);
    });
}

QCoro::Task<> RecentModel::copyImage(CaptureRecord record)
{
    const QPointer<RecentModel> self = this;
    auto landing = written(std::move(record));
    const std::optional<CaptureRecord> stored = co_await std::move(landing);
    if (!self || !stored) co_return;
    const std::optional<QString> path = filePath(*stored);
    if (!path) co_return;
    auto copying = m_exports.copyFile(*path);
    co_await std::move(copying);
}

void RecentModel::copyLink(const CaptureRecord &record) const
{
    if (!record.uploadedURL) return;
    m_exports.copyNow(platform::ClipboardItem::ofText(record.uploadedURL->toString(QUrl::FullyEncoded)));
}

void RecentModel::copyMarkdown(const CaptureRecord &record) const
{
    if (!record.uploadedURL) return;
    m_exports.copyNow(platform::ClipboardItem::ofText(
        QStringLiteral("![Screenshot](") + record.uploadedURL->toString(QUrl::FullyEncoded) + QStringLiteral(")")));
}

void RecentModel::openLink(const CaptureRecord &record) const
{
    if (record.uploadedURL) openURL(*record.uploadedURL);
}

void RecentModel::reveal(const CaptureRecord &record)
{
    whenWritten(record, [this](const CaptureRecord &stored) {
        if (const std::optional<QString> path = filePath(stored)) revealFile(*path);
    });
}

void RecentModel::showFolder() const
{
    if (m_store) openURL(m_store->directory());
}

QCoro::Task<> RecentModel::remove(CaptureRecord record)
{
    const QPointer<RecentModel> self = this;
    // The card goes at once, though a placeholder's record is still being written.
    m_removing.insert(record.id);
    reload();
    auto landing = written(record);
    const std::optional<CaptureRecord> stored = co_await std::move(landing);
    if (!self) co_return;
    if (stored && m_store && LocalFiles::isPlainName(stored->fileName)) {
        m_removing.insert(stored->id);
        auto removing = m_exports.removeFromHistory(m_store, stored->id);
        co_await std::move(removing);
        if (!self) co_return;
        m_removing.remove(stored->id);
    }
    m_removing.remove(record.id);
    // Read back from the store: a record it kept comes back.
    m_thumbs.remove(record.id);
    reload();
}

} // namespace lumenframe

#pragma once

// The model of the recent-captures window: the history's records, newest first, a thumbnail cache,
// and what the window does with a record. Thumbnails are decoded on the decode budget's threads, only
// for the records a cell asks for (the cells on screen), one decode per record, each within the
// application's decode budget.
//
// A record whose file name is not a plain name inside the history folder is never read, copied,
// revealed or deleted from here: the window acts only on files of the history.

#include "CaptureHistory.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumenframe {

class ExportService;

class RecentModel : public QObject {
    Q_OBJECT
public:
    // Thumbnails are no larger than this on their longer side.
    static constexpr int thumbnailPixelSize = 520;

    // `store` may be null (the history failed to open); it must outlive the model. Every copy and removal
    // leaves through `exports`, which must outlive the model too.
    RecentModel(CaptureHistoryStore *store, ExportService &exports, QObject *parent = nullptr);

    CaptureHistoryStore *store() const { return m_store; }

    const QList<CaptureRecord> &records() const { return m_records; }
    void setRecords(QList<CaptureRecord> records);
    // The captures taken and not written yet, then the store's records.
    void reload();

    // A capture taken whose record is still being written: listed first under `key` (the id its record
    // gets), its picture its thumbnail, until its record is in the store, which then takes its card.
    // It has no file yet: what is asked of its card (open, upload, copy, reveal, delete) is carried out
    // once the record is written; a delete takes the card away at once.
    void addTaken(const QUuid &key, const QImage &image, CaptureRecord::Kind kind, const QDateTime &date);
    // That capture's record is written (none: it could not be): what was asked of its card meanwhile
    // is carried out on it.
    void recorded(const QUuid &key, const std::optional<CaptureRecord> &record);

    // The cached thumbnail; when there is none, a decode is started (unless one runs) and
    // thumbnailReady follows when it succeeds. A file that cannot be decoded is tried again at the next
    // call.
    std::optional<QImage> thumbnail(const CaptureRecord &record);
    // Decodes finished and started so far (for tests and the benchmark).
    int decodesStarted() const { return m_decodesStarted; }

    // The record's file in the history folder; none without a store or for a name that is not plain.
    std::optional<QString> filePath(const CaptureRecord &record) const;

    void open(const CaptureRecord &record);
    void upload(const CaptureRecord &record);
    // The file's bytes as PNG on the clipboard, read off the interface thread; nothing when it cannot be
    // read, or when something else was copied before it was read.
    QCoro::Task<> copyImage(CaptureRecord record);
    void copyLink(const CaptureRecord &record) const;
    void copyMarkdown(const CaptureRecord &record) const;
    void openLink(const CaptureRecord &record) const;
    // Shows the file in the file manager.
    void reveal(const CaptureRecord &record);
    // Shows the history folder in the file manager.
    void showFolder() const;
    // Drops the record and its file off the interface thread, its card gone meanwhile; then re-reads
    // the store (a record it kept comes back).
    QCoro::Task<> remove(CaptureRecord record);

    std::function<void(const CaptureRecord &)> onOpen = [](const CaptureRecord &) {};
    std::function<void(const CaptureRecord &)> onUpload = [](const CaptureRecord &) {};
    // Opens an address with the desktop (a link in the browser, a folder in the file manager).
    std::function<void(const QUrl &)> openURL;
    // Shows one file selected in the file manager.
    std::function<void(const QString &path)> revealFile;

signals:
    void recordsChanged();
    void thumbnailReady(const QUuid &id);

private:
    // A capture listed before its record is written, and what was asked of its card meanwhile.
    struct Taken {
        CaptureRecord placeholder;
        // Given the written record (none when it could not be written) as the capture leaves the list.
        std::shared_ptr<QPromise<std::optional<CaptureRecord>>> landed;
    };

    QCoro::Task<> decode(QUuid id, QUrl file);
    void decoded(const QUuid &id, std::optional<QImage> image);
    // The record as the store has it: at once for a stored record, once written for a placeholder's
    // (none when it could not be written).
    QCoro::Task<std::optional<CaptureRecord>> written(CaptureRecord record);
    QCoro::Task<> whenWritten(CaptureRecord record, std::function<void(const CaptureRecord &)> act);

    CaptureHistoryStore *m_store;
    ExportService &m_exports;
    // Newest first.
    QList<Taken> m_taken;
    // Records being removed, or to be once written: not listed meanwhile.
    QSet<QUuid> m_removing;
    QList<CaptureRecord> m_records;
    QHash<QUuid, QImage> m_thumbs;
    QSet<QUuid> m_decoding;
    int m_decodesStarted = 0;
};

} // namespace lumenframe

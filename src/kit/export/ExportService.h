#pragma once

// Every way out of a capture or an edited picture: PNG encoding and rendering, the save into the save
// folder, the history, the clipboard, drag files and upload payloads; and the way back in, a stored
// capture read for opening. The interface names what it wants and awaits it; the service decides how,
// and on which thread:
// - thumbnails someone is looking at on a thread of their own, so they never queue behind the encodes
//   of a burst of captures;
// - encodes, renders, decodes, drag files and upload payloads on its encoding threads;
// - saves into the save folder on one thread, in the order asked, so captures of the same second get
//   their names (the plain one, then " 2") in the order taken;
// - history writes on one thread of their own, in the order asked, so a slow save folder never holds
//   the history up, nor the history a save;
// - the clipboard on the interface thread, where a copy that was superseded (by a later copy, or a
//   write to the clipboard by anyone) is dropped, and the caller learns whether its own was put there.
// Work that leaves a file behind holds the quit (WorkInFlight) until the file is written. The
// interface thread never waits for a disk or an encode. Interface thread only, unless noted.

#include "ClipboardItem.h"
#include "Executor.h"
#include "WorkInFlight.h"
#include "export/CaptureExport.h"
#include "export/CaptureWriter.h"
#include "export/EditedPicture.h"
#include "export/StoredCapture.h"
#include "upload/UploadPayloads.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace lumenframe {

class DecodeBudget;

class ExportService : public QObject, public UploadPayloads {
    Q_OBJECT

public:
    // What a copy came to: put on the clipboard, superseded before it was ready (nothing was written),
    // or nothing to put (its render or read failed).
    enum class Copy { copied, superseded, failed };

    // What saving an edited picture came to: the file written, or why there is none.
    struct PictureSaved {
        enum class Result { saved, notRendered, failed };
        Result result = Result::failed;
        std::optional<QUrl> url;
        // The failure's description, when the file could not be written.
        QString error;
    };

    // An edited picture flattened and encoded, as an upload sends it.
    struct RenderedPicture {
        QImage image;
        QByteArray png;
    };

    // Stored captures are decoded within `budget`, in its one queue with every other decode; fresh
    // captures are encoded and written by `writer`. Both must outlive the service.
    explicit ExportService(DecodeBudget &budget, const CaptureWriter &writer = CaptureWriter::standard(),
                           QObject *parent = nullptr);
    // With the application's decode budget and the standard writer.
    explicit ExportService(QObject *parent = nullptr);

    // The application's one service; made on the interface thread and never destroyed. Work still
    // running when the application object goes is waited for there, before the libraries unload.
    static ExportService &shared();
    // Waits until the work started on the service's threads is done.
    void waitForDone();

    // ---- fresh captures

    // Starts a capture's encode at once; its save into the folder starts on the saving thread as soon as
    // the PNG exists, and its history record follows on the history thread. Both hold the quit. A
    // failure of the encode or the save is logged and given as the capture's failure.
    std::shared_ptr<const CaptureExport> exportCapture(CaptureExport::Request request);
    // The capture's PNG onto the clipboard, when it asked to go there and nothing was copied since it was
    // taken; whether it was put there.
    bool copyCapture(const CaptureExport &capture, const QByteArray &png);

    // ---- edited pictures

    // Writes a new file of the picture into `folder` under the save name of `date`, never replacing one,
    // after every save asked for before; the quit waits for it.
    QCoro::Task<PictureSaved> savePicture(EditedPicture picture, QDateTime date, QUrl folder);
    // Puts the picture on the clipboard: its PNG and, for a picture of a sensible size, a TIFF and the
    // picture itself.
    QCoro::Task<Copy> copyPicture(EditedPicture picture);
    // Writes the picture as PNG into `folder`/`name` for a drag, replacing a file of that name; the
    // file's address, or none when it could not be rendered or written.
    QCoro::Task<std::optional<QUrl>> writeDragFile(EditedPicture picture, QString folder, QString name);
    // The picture and its PNG, for an upload; none when it cannot be rendered.
    QCoro::Task<std::optional<RenderedPicture>> renderForUpload(EditedPicture picture);
    // The picture with its marks drawn in and cut to its crop; none when that fails.
    QCoro::Task<std::optional<QImage>> flatten(EditedPicture picture);
    // A small copy of the picture: the longer side at most `maxSide`, never enlarged (thumbnailSize()).
    QCoro::Task<std::optional<QImage>> thumbnail(EditedPicture picture, int maxSide);
    // A thumbnail's size for a picture of `image`: the longer side at most `maxSide`, a small picture
    // not enlarged, each side at least 1.
    static QSize thumbnailSize(QSize image, int maxSide);

    // ---- captures as they are

    // Writes a capture's PNG into `folder`/`name` for a drag, replacing a file of that name; the file's
    // address, or none when it could not be written.
    QCoro::Task<std::optional<QUrl>> writeDragFile(QByteArray png, QString folder, QString name);
    // A small copy of a capture at `size` (a panel's thumbnail); none when it cannot be drawn.
    QCoro::Task<std::optional<QImage>> thumbnail(QImage image, QSize size);
    // Puts an image on the clipboard as PNG and, when it converts, TIFF.
    QCoro::Task<Copy> copyImage(QImage image);
    // Puts the PNG file at `path` on the clipboard as it is; failed when it cannot be read.
    QCoro::Task<Copy> copyFile(QString path);
    // Reads the capture stored at `path` and decodes it within the decode budget; none when it cannot
    // be read or decoded, or needs more than the budget holds.
    QCoro::Task<std::optional<StoredCapture>> readCapture(QString path);

    // ---- uploads

    // The file an upload sends for `png` (UploadPreparer), made on the encoding threads.
    QCoro::Task<UploadPayload> prepareUpload(QByteArray png, qint64 limit) override;

    // ---- the save folder

    // Removes what saves killed part-way left in `folder`, ahead of any save asked for after it.
    void removeLeftovers(QUrl folder);

    // ---- the history

    QCoro::Task<> setUploadedURL(CaptureHistoryStore *history, QUrl url, QUuid id);
    QCoro::Task<> removeFromHistory(CaptureHistoryStore *history, QUuid id);
    // The owner's history goes: it is destroyed on the history thread once every write asked of it
    // before has been made, so none of them reaches a store that is gone, and the interface does not
    // wait for them.
    void closeHistory(std::unique_ptr<CaptureHistoryStore> history);

    // ---- the clipboard

    // Puts a ready item there now; any copy still being made is superseded.
    void copyNow(const platform::ClipboardItem &item);

private:
    // Makes the item on the encoding threads and puts it on the clipboard when no copy or clipboard
    // write came after this request.
    template <typename Make> QCoro::Task<Copy> copyMade(Make make);
    // Writes the bytes `make` gives into `folder`/`name` on the encoding threads.
    template <typename Make> QCoro::Task<std::optional<QUrl>> writeMade(QString folder, QString name, Make make);

    DecodeBudget &m_budget;
    const CaptureWriter &m_writer;
    Executor m_previews;
    Executor m_encoding;
    Executor m_saving;
    Executor m_historyThread;
    // Hands fresh PNGs over in the order the captures were taken.
    Executor m_handing;
};

} // namespace lumenframe

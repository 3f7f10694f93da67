#pragma once

// Every way out of a capture or an edited picture: PNG encoding and rendering, the save into the save
// folder, the history, the clipboard, drag files and upload payloads. The interface asks and awaits;
// the service picks the thread:
// - encodes, renders, decodes and drag files on its encoding threads;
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

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumenframe {

class ExportService : public QObject {
    Q_OBJECT

public:
    // What a copy came to: put on the clipboard, superseded before it was ready (nothing was written),
    // or nothing to put (its render failed).
    enum class Copy { copied, superseded, failed };

    // Fresh captures are encoded and written by `writer`, which must outlive the service.
    explicit ExportService(const CaptureWriter &writer = CaptureWriter::standard(), QObject *parent = nullptr);

    // The application's one service; made on the interface thread and never destroyed, so work still
    // running at exit never makes the process wait for it.
    static ExportService &shared();

    // ---- fresh captures

    // Starts a capture's encode at once; its save into the folder starts on the saving thread as soon as
    // the PNG exists, and its history record follows on the history thread. Both hold the quit. A
    // failure of the encode or the save is logged and given as the capture's failure.
    std::shared_ptr<const CaptureExport> exportCapture(CaptureExport::Request request);
    // The capture's PNG onto the clipboard, when it asked to go there and nothing was copied since it was
    // taken; whether it was put there.
    bool copyCapture(const CaptureExport &capture, const QByteArray &png);

    // ---- pictures into bytes, bytes into pictures

    // Runs pure work on the encoding threads (a render, an encode, a file read and decode).
    template <typename Work> auto encode(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
    {
        return m_encoding.run(std::move(work));
    }
    // The threads that prepare upload payloads (decoding, re-encoding, hashing).
    Executor &payloads() { return m_encoding; }

    // ---- the save folder

    // Runs `work` (which writes into the save folder) after every save asked for before; the quit waits for it.
    template <typename Work> auto save(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
    {
        return m_saving.run([work = std::move(work), inFlight = WorkInFlight::shared().hold()]() mutable {
            return work();
        });
    }
    // ---- the history

    QCoro::Task<> setUploadedURL(CaptureHistoryStore *history, QUrl url, QUuid id);
    QCoro::Task<> removeFromHistory(CaptureHistoryStore *history, QUuid id);

    // ---- the clipboard

    // Makes the item on the encoding threads and puts it on the clipboard when no copy or clipboard
    // write came after this request.
    QCoro::Task<Copy> copy(std::function<std::optional<platform::ClipboardItem>()> make);
    // Puts a ready item there now; any copy still being made is superseded.
    void copyNow(const platform::ClipboardItem &item);

    // ---- drag files

    // Writes the bytes `make` gives into `folder`/`name` (replacing a file of that name) on the encoding
    // threads; the file's address, or none when nothing was made or written.
    QCoro::Task<std::optional<QUrl>> writeDragFile(QString folder, QString name,
                                                   std::function<std::optional<QByteArray>()> make);

private:
    const CaptureWriter &m_writer;
    Executor m_encoding;
    Executor m_saving;
    Executor m_storing;
    // Hands fresh PNGs over in the order the captures were taken.
    Executor m_handing;
};

} // namespace lumenframe

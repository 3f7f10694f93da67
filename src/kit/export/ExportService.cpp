#include "export/ExportService.h"

#include "AnnotationRenderer.h"
#include "CaptureHistoryStore.h"
#include "LogText.h"
#include "Pasteboard.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSaveFile>

namespace lumenframe {

namespace {

Q_LOGGING_CATEGORY(lcExport, "lumenframe.export")

// Two captures encode side by side (a burst of presses); the PNG encoder splits each into stripes on
// threads of its own.
constexpr int encodingThreads = 2;

} // namespace

ExportService::ExportService(const CaptureWriter &writer, QObject *parent)
    : QObject(parent), m_writer(writer), m_encoding(QStringLiteral("Lumenframe encoding"), encodingThreads),
      m_saving(QStringLiteral("Lumenframe saving"), 1), m_storing(QStringLiteral("Lumenframe history"), 1),
      m_handing(QStringLiteral("Lumenframe handover"), 1)
{
}

ExportService &ExportService::shared()
{
    static auto *service = new ExportService;
    return *service;
}

std::shared_ptr<const CaptureExport> ExportService::exportCapture(CaptureExport::Request request)
{
    auto capture = std::make_shared<CaptureExport>();
    capture->date = request.date;
    if (request.toClipboard) capture->clipboard = platform::Pasteboard::pending().start();
    // Let go once the file and the record are written, whichever comes last.
    const WorkInFlight::Hold inFlight = WorkInFlight::shared().hold();

    const QFuture<std::optional<QByteArray>> png =
        m_encoding.start([image = request.image, &writer = m_writer]() -> std::optional<QByteArray> {
            try {
                std::optional<QByteArray> bytes = writer.encode(image);
                if (!bytes) qCWarning(lcExport, "The capture could not be encoded as PNG");
                return bytes;
            } catch (const std::exception &error) {
                qCWarning(lcExport, "The capture could not be encoded as PNG: %s", error.what());
                return std::nullopt;
            }
        });
    // One capture after another: a small area encoded before the screen taken just before it waits
    // for that one.
    capture->encoded = m_handing.start([png] { return png.result(); });

    // Waiting for the encode here, not on the interface thread: the file is what the user waits for, so
    // its write starts the moment the bytes exist.
    if (request.folder) {
        capture->saved = m_saving.start([png, &writer = m_writer, date = request.date, folder = *request.folder,
                                         inFlight]() -> CaptureSaver::Outcome {
            const std::optional<QByteArray> bytes = png.result();
            if (!bytes)
                return CaptureSaver::Outcome::failed(QStringLiteral("The capture could not be encoded as PNG."));
            CaptureSaver::Outcome outcome;
            try {
                outcome = writer.save(*bytes, date, folder);
            } catch (const std::exception &error) {
                outcome = CaptureSaver::Outcome::failed(QString::fromUtf8(error.what()));
            }
            if (!outcome.isSaved())
                qCWarning(lcExport, "The capture was not saved into the folder: %s",
                          qUtf8Printable(LogText::escaped(outcome.message())));
            return outcome;
        });
    }

    capture->handedOver =
        m_storing.start([png, history = request.history, width = request.image.width(),
                         height = request.image.height(), kind = request.kind, pointScale = request.pointScale,
                         date = request.date, inFlight]() -> CaptureExport::Handover {
            CaptureExport::Handover handover;
            handover.png = png.result();
            if (!handover.png || !history) return handover;
            try {
                handover.record = history->add(*handover.png, width, height, kind, pointScale, date);
            } catch (const std::exception &error) {
                qCWarning(lcExport, "The capture is not in the history: %s", error.what());
            }
            return handover;
        });
    return capture;
}

bool ExportService::copyCapture(const CaptureExport &capture, const QByteArray &png)
{
    if (!capture.clipboard || !platform::Pasteboard::pending().isNewest(*capture.clipboard)) return false;
    copyNow(platform::ClipboardItem::ofPng(png));
    return true;
}

QCoro::Task<> ExportService::setUploadedURL(CaptureHistoryStore *history, QUrl url, QUuid id)
{
    if (!history) co_return;
    auto writing = m_storing.run([history, url, id, inFlight = WorkInFlight::shared().hold()] {
        try {
            history->setUploadedURL(url, id);
        } catch (const std::exception &error) {
            qCWarning(lcExport, "The upload's link is not remembered: %s", error.what());
        }
    });
    co_await std::move(writing);
}

QCoro::Task<> ExportService::removeFromHistory(CaptureHistoryStore *history, QUuid id)
{
    if (!history) co_return;
    auto writing = m_storing.run([history, id, inFlight = WorkInFlight::shared().hold()] {
        try {
            history->remove(id);
        } catch (const std::exception &error) {
            qCWarning(lcExport, "The capture is still in the history index: %s", error.what());
        }
    });
    co_await std::move(writing);
}

QCoro::Task<ExportService::Copy> ExportService::copy(std::function<std::optional<platform::ClipboardItem>()> make)
{
    const NewestOnly::Ticket ticket = platform::Pasteboard::pending().start();
    auto making = m_encoding.run(std::move(make));
    const std::optional<platform::ClipboardItem> item = co_await std::move(making);
    if (!platform::Pasteboard::pending().isNewest(ticket)) co_return Copy::superseded;
    if (!item) co_return Copy::failed;
    copyNow(*item);
    co_return Copy::copied;
}

void ExportService::copyNow(const platform::ClipboardItem &item)
{
    platform::Pasteboard::pending().start();
    platform::Pasteboard::set(item);
}

QCoro::Task<std::optional<QUrl>> ExportService::writeDragFile(QString folder, QString name,
                                                             std::function<std::optional<QByteArray>()> make)
{
    auto writing = m_encoding.run([folder, name, make = std::move(make)]() -> std::optional<QUrl> {
        const std::optional<QByteArray> bytes = make();
        if (!bytes) return std::nullopt;
        const QString path = QDir(folder).filePath(name);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
            return std::nullopt;
        return QUrl::fromLocalFile(path);
    });
    co_return co_await std::move(writing);
}

} // namespace lumenframe

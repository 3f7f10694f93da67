#include "export/ExportService.h"

#include "AnnotationRenderer.h"
#include "CaptureHistoryStore.h"
#include "DecodeBudget.h"
#include "LogText.h"
#include "Pasteboard.h"
#include "imagefiles/OpenedImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>

namespace lumenframe {

namespace {

Q_LOGGING_CATEGORY(lcExport, "lumenframe.export")

// Two captures encode side by side (a burst of presses); the PNG encoder splits each into stripes on
// threads of its own.
constexpr int encodingThreads = 2;
// A thumbnail is a few milliseconds of work that someone is looking at; one thread keeps up with a
// burst, and stands aside from the encodes, which take seconds each for a large screen.
constexpr int previewThreads = 1;

// Above this many pixels the clipboard holds the PNG alone: an uncompressed TIFF and the picture itself
// would each keep another full-size copy alive for as long as the clipboard holds them.
constexpr qint64 clipboardCopiesUpTo = 4096 * 4096;

bool keepsCopies(const QImage &image) { return qint64(image.width()) * image.height() <= clipboardCopiesUpTo; }

// A document without marks or crop is its image: drawing that into a new bitmap first would give the
// same pixels while holding another full-size copy. The bitmap would carry a colour space, so only an
// image that has one is taken as it is.
bool isPlain(const EditedPicture &picture)
{
    const QImage &base = picture.image;
    return picture.document.annotations.empty() && !picture.document.crop && base.colorSpace().isValid() &&
           (base.format() == QImage::Format_RGB32 || base.format() == AnnotationRenderer::bitmapFormat);
}

std::optional<QImage> flattened(const EditedPicture &picture)
{
    if (isPlain(picture)) return picture.image;
    return AnnotationRenderer::flatten(picture.image, picture.document);
}

// Pure, so big pictures render on the encoding threads.
std::optional<ExportService::RenderedPicture> render(const EditedPicture &picture)
{
    std::optional<QImage> image = flattened(picture);
    if (!image) return std::nullopt;
    std::optional<QByteArray> png = AnnotationRenderer::pngData(*image);
    if (!png) return std::nullopt;
    return ExportService::RenderedPicture{std::move(*image), std::move(*png)};
}

std::optional<QByteArray> renderPng(const EditedPicture &picture)
{
    std::optional<ExportService::RenderedPicture> rendered = render(picture);
    if (!rendered) return std::nullopt;
    return std::move(rendered->png);
}

// The clipboard's forms, all made off the interface thread.
std::optional<platform::ClipboardItem> renderForClipboard(const EditedPicture &picture)
{
    std::optional<ExportService::RenderedPicture> rendered = render(picture);
    if (!rendered) return std::nullopt;
    platform::ClipboardItem item = platform::ClipboardItem::ofPng(std::move(rendered->png));
    if (keepsCopies(rendered->image)) {
        if (QImageWriter::supportedImageFormats().contains("tiff")) {
            QBuffer buffer(&item.tiff);
            buffer.open(QIODevice::WriteOnly);
            if (!rendered->image.save(&buffer, "TIFF")) item.tiff.clear();
        }
        item.image = std::move(rendered->image);
    }
    return item;
}

std::optional<QImage> drawThumbnail(const EditedPicture &picture, int maxSide)
{
    // A document without marks or crop is the picture itself: nothing to flatten, and a large image's
    // reduced copy makes the same thumbnail in a fraction of the time.
    const bool plain = picture.document.annotations.empty() && !picture.document.crop;
    const QImage &source = picture.preview.isNull() ? picture.image : picture.preview;
    const std::optional<QImage> flat =
        plain ? std::optional<QImage>(source) : AnnotationRenderer::flatten(picture.image, picture.document);
    if (!flat) return std::nullopt;
    const QSize size = ExportService::thumbnailSize(plain ? picture.image.size() : flat->size(), maxSide);
    std::optional<QImage> context = AnnotationRenderer::makeContext(size.width(), size.height());
    if (!context) return std::nullopt;
    {
        QPainter painter(&*context);
        painter.drawImage(QPointF(0, 0), flat->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return context;
}

} // namespace

ExportService::ExportService(DecodeBudget &budget, const CaptureWriter &writer, QObject *parent)
    : QObject(parent), m_budget(budget), m_writer(writer),
      m_previews(QStringLiteral("Lumenframe previews"), previewThreads),
      m_encoding(QStringLiteral("Lumenframe encoding"), encodingThreads),
      m_saving(QStringLiteral("Lumenframe saving"), 1), m_historyThread(QStringLiteral("Lumenframe history"), 1),
      m_handing(QStringLiteral("Lumenframe handover"), 1)
{
}

ExportService::ExportService(QObject *parent) : ExportService(DecodeBudget::shared(), CaptureWriter::standard(), parent) {}

namespace {

ExportService *sharedService = nullptr;

// Work still running when the process ends would meet the libraries' own teardown (a thumbnail painted
// while the painter's globals go): the application object waits for it as it goes.
void finishSharedWork()
{
    if (sharedService) sharedService->waitForDone();
}

} // namespace

ExportService &ExportService::shared()
{
    static auto *service = [] {
        sharedService = new ExportService;
        qAddPostRoutine(finishSharedWork);
        return sharedService;
    }();
    return *service;
}

void ExportService::waitForDone()
{
    for (Executor *executor : {&m_previews, &m_encoding, &m_saving, &m_historyThread, &m_handing})
        executor->waitForDone();
}

std::shared_ptr<const CaptureExport> ExportService::exportCapture(CaptureExport::Request request)
{
    auto capture = std::make_shared<CaptureExport>();
    capture->date = request.date;
    capture->id = QUuid::createUuid();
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
        m_historyThread.start([png, history = request.history, id = capture->id, width = request.image.width(),
                               height = request.image.height(), kind = request.kind, pointScale = request.pointScale,
                               date = request.date, inFlight]() -> CaptureExport::Handover {
            CaptureExport::Handover handover;
            handover.png = png.result();
            if (!handover.png || !history) return handover;
            try {
                handover.record = history->add(*handover.png, width, height, kind, pointScale, date, id);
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
    auto writing = m_historyThread.run([history, url, id, inFlight = WorkInFlight::shared().hold()] {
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
    auto writing = m_historyThread.run([history, id, inFlight = WorkInFlight::shared().hold()] {
        try {
            history->remove(id);
        } catch (const std::exception &error) {
            qCWarning(lcExport, "The capture is still in the history index: %s", error.what());
        }
    });
    co_await std::move(writing);
}

void ExportService::closeHistory(std::unique_ptr<CaptureHistoryStore> history)
{
    if (!history) return;
    m_historyThread.start(
        [history = std::shared_ptr<CaptureHistoryStore>(std::move(history))]() mutable { history.reset(); });
}

void ExportService::copyNow(const platform::ClipboardItem &item)
{
    platform::Pasteboard::pending().start();
    platform::Pasteboard::set(item);
}

template <typename Make> QCoro::Task<ExportService::Copy> ExportService::copyMade(Make make)
{
    const QPointer<ExportService> self = this;
    const NewestOnly::Ticket ticket = platform::Pasteboard::pending().start();
    auto making = m_encoding.run(std::move(make));
    const std::optional<platform::ClipboardItem> item = co_await std::move(making);
    if (!self) co_return Copy::failed;
    if (!platform::Pasteboard::pending().isNewest(ticket)) co_return Copy::superseded;
    if (!item) co_return Copy::failed;
    copyNow(*item);
    co_return Copy::copied;
}

template <typename Make>
QCoro::Task<std::optional<QUrl>> ExportService::writeMade(QString folder, QString name, Make make)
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

QCoro::Task<std::optional<QUrl>> ExportService::writeDragFile(QByteArray png, QString folder, QString name)
{
    return writeMade(std::move(folder), std::move(name), [png = std::move(png)] { return std::optional(png); });
}

QCoro::Task<ExportService::Copy> ExportService::copyImage(QImage image)
{
    // One item with the PNG and, when it decodes, the same picture as TIFF.
    return copyMade([image = std::move(image)]() -> std::optional<platform::ClipboardItem> {
        std::optional<QByteArray> png = AnnotationRenderer::pngData(image);
        if (!png) return std::nullopt;
        platform::ClipboardItem item = platform::ClipboardItem::ofPng(std::move(*png));
        item.tiff = platform::Pasteboard::tiffOf(item.png);
        return item;
    });
}

QCoro::Task<ExportService::Copy> ExportService::copyFile(QString path)
{
    return copyMade([file = std::move(path)]() -> std::optional<platform::ClipboardItem> {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray png = input.readAll();
        if (input.error() != QFileDevice::NoError) return std::nullopt;
        return platform::ClipboardItem::ofPng(std::move(png));
    });
}

QCoro::Task<std::optional<StoredCapture>> ExportService::readCapture(QString path)
{
    const QPointer<ExportService> self = this;
    struct Read {
        QByteArray png;
        qint64 needed = 0;
    };
    auto reading = m_encoding.run([file = std::move(path)]() -> std::optional<Read> {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
        Read read{input.readAll(), 0};
        QBuffer buffer(&read.png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader header(&buffer, "png");
        if (!header.size().isValid()) return std::nullopt;
        read.needed = OpenedImage::bytesNeeded(header.size(), header.imageFormat(), false);
        return read;
    });
    std::optional<Read> read = co_await std::move(reading);
    if (!self || !read) co_return std::nullopt;
    // In the same queue of the same budget as every other decode; a capture too large for it is not read.
    auto taking = m_budget.take(read->needed);
    std::shared_ptr<DecodeBudget::Share> share = co_await std::move(taking);
    if (!self || !share) co_return std::nullopt;
    auto decoding = m_encoding.run([png = std::move(read->png), share]() -> std::optional<StoredCapture> {
        std::optional<QImage> image = AnnotationRenderer::image(png);
        if (!image) return std::nullopt;
        return StoredCapture{png, std::move(*image)};
    });
    std::optional<StoredCapture> stored = co_await std::move(decoding);
    if (!self) co_return std::nullopt;
    co_return stored;
}

QCoro::Task<ExportService::PictureSaved> ExportService::savePicture(EditedPicture picture, QDateTime date, QUrl folder)
{
    // In the saving order with the captures; a quit meanwhile waits for the file.
    auto saving = m_saving.run([picture = std::move(picture), date = std::move(date), folder = std::move(folder),
                                inFlight = WorkInFlight::shared().hold()] {
        PictureSaved saved;
        const std::optional<QByteArray> png = renderPng(picture);
        if (!png) {
            saved.result = PictureSaved::Result::notRendered;
            return saved;
        }
        try {
            saved.url = CaptureSaver::save(*png, date, folder);
            saved.result = PictureSaved::Result::saved;
        } catch (const std::exception &error) {
            saved.error = QString::fromUtf8(error.what());
        }
        return saved;
    });
    co_return co_await std::move(saving);
}

QCoro::Task<ExportService::Copy> ExportService::copyPicture(EditedPicture picture)
{
    return copyMade([picture = std::move(picture)] { return renderForClipboard(picture); });
}

QCoro::Task<std::optional<QUrl>> ExportService::writeDragFile(EditedPicture picture, QString folder, QString name)
{
    return writeMade(std::move(folder), std::move(name), [picture = std::move(picture)] { return renderPng(picture); });
}

QCoro::Task<std::optional<ExportService::RenderedPicture>> ExportService::renderForUpload(EditedPicture picture)
{
    auto rendering = m_encoding.run([picture = std::move(picture)] { return render(picture); });
    co_return co_await std::move(rendering);
}

QCoro::Task<std::optional<QImage>> ExportService::flatten(EditedPicture picture)
{
    auto rendering = m_encoding.run([picture = std::move(picture)] { return flattened(picture); });
    co_return co_await std::move(rendering);
}

QCoro::Task<std::optional<QImage>> ExportService::thumbnail(EditedPicture picture, int maxSide)
{
    auto drawing = m_previews.run([picture = std::move(picture), maxSide] { return drawThumbnail(picture, maxSide); });
    co_return co_await std::move(drawing);
}

QCoro::Task<std::optional<QImage>> ExportService::thumbnail(QImage image, QSize size)
{
    // A smooth scale of a whole screen takes tens of milliseconds, and Qt splits it over threads of its
    // own that the caller waits for: on a busy machine, far longer.
    auto drawing = m_previews.run([image = std::move(image), size]() -> std::optional<QImage> {
        if (image.isNull()) return std::nullopt;
        std::optional<QImage> context = AnnotationRenderer::makeContext(size.width(), size.height());
        if (!context) return std::nullopt;
        QPainter painter(&*context);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
        painter.end();
        return context;
    });
    co_return co_await std::move(drawing);
}

QSize ExportService::thumbnailSize(QSize image, int maxSide)
{
    const double w = image.width();
    const double h = image.height();
    if (w <= 0 || h <= 0) return {1, 1};
    // The longer side is set exactly: scaling by maxSide / w and truncating would give one less for
    // many widths.
    if (w >= h) {
        const double tw = std::min(w, double(maxSide));
        return {int(tw), std::max(1, int(h * tw / w))};
    }
    const double th = std::min(h, double(maxSide));
    return {std::max(1, int(w * th / h)), int(th)};
}

QCoro::Task<UploadPayload> ExportService::prepareUpload(QByteArray png, qint64 limit)
{
    auto preparing = m_encoding.run([png = std::move(png), limit] { return UploadPreparer::payload(png, limit); });
    co_return co_await std::move(preparing);
}

void ExportService::removeLeftovers(QUrl folder)
{
    // On the saving thread, ahead of any save into that folder asked for after it.
    m_saving.start([folder = std::move(folder), inFlight = WorkInFlight::shared().hold()] {
        CaptureSaver::removeLeftovers(folder);
    });
}

} // namespace lumenframe

#include "capture/CaptureRoad.h"

#include "AnnotationRenderer.h"
#include "BackgroundWork.h"
#include "LogText.h"
#include "Pasteboard.h"
#include "ScreenCapturer.h"
#include "SystemSounds.h"
#include "app/AppSettings.h"
#include "app/UploadDelivery.h"
#include "capture/CaptureError.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"
#include "capture/ScreenFlash.h"
#include "capture/ScreenPermission.h"
#include "panel/CapturePanelCenter.h"
#include "panel/CapturePanelModel.h"
#include "recording/RecordingRoad.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QTimeZone>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcCapture, "lumenframe.capture")

namespace {

QString kindName(CaptureRecord::Kind kind) { return CaptureRecord::rawValue(kind); }

QString describe(const std::exception &error)
{
    if (const auto *capture = dynamic_cast<const CaptureError *>(&error)) return capture->description();
    if (const auto *failure = dynamic_cast<const platform::CaptureFailure *>(&error)) return failure->description();
    if (const auto *file = dynamic_cast<const FileError *>(&error)) return file->description();
    return QString::fromUtf8(error.what());
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

} // namespace

CaptureRoad::CaptureRoad(Host &host, AppSettings &settings, CaptureService &capture, OverlayController &overlay,
                         CapturePanelCenter &panels, RecordingRoad &recording,
                         std::function<CaptureHistoryStore *()> history, QObject *parent)
    : QObject(parent), m_host(host), m_settings(settings), m_capture(capture), m_overlay(overlay), m_panels(panels),
      m_recording(recording), m_history(std::move(history))
{
    m_encoding.setMaxThreadCount(2);
    m_saving.setMaxThreadCount(1);
}

QString CaptureRoad::detail(const QImage &image, CaptureRecord::Kind kind)
{
    return QStringLiteral("%1 × %2 px · %3").arg(image.width()).arg(image.height()).arg(kindName(kind));
}

std::optional<QImage> CaptureRoad::crop(const QImage &image, const Rect &pixelRect)
{
    const Rect whole(0, 0, image.width(), image.height());
    const Rect inside = pixelRect.standardized().integral().intersection(whole);
    if (inside.isNull() || inside.isEmpty()) return std::nullopt;
    const QImage part = image.copy(int(inside.minX()), int(inside.minY()), int(inside.width()), int(inside.height()));
    if (part.isNull()) return std::nullopt;
    return part;
}

// ---- the start and its guards

void CaptureRoad::start(HotkeyAction action)
{
    if (action.isRecording() && m_recording.isCapturing()) {
        m_recording.recording().stop();
        return;
    }
    if (m_busy) return;
    if (m_overlay.isActive()) return;
    if (action.isRecording() && m_recording.isUploading()) return;
    if (!m_host.screenCaptureAccess()) {
        ScreenPermission::request();
        m_host.showPermission();
        return;
    }
    m_busy = true;
    run(action);
}

QCoro::Task<> CaptureRoad::run(HotkeyAction action)
{
    const QPointer<CaptureRoad> self = this;
    std::optional<QString> failure;
    bool permission = false;
    try {
        switch (HotkeyAction::Value(action)) {
        case HotkeyAction::captureScreen:
            co_await captureScreen();
            break;
        case HotkeyAction::captureArea:
            co_await pickAreaOrWindow(false);
            break;
        case HotkeyAction::captureWindow:
            co_await pickAreaOrWindow(true);
            break;
        case HotkeyAction::recordArea:
        case HotkeyAction::recordScreen:
            co_await m_recording.beginRequest(action, m_capture, m_overlay);
            break;
        }
    } catch (const CaptureError &error) {
        if (error.kind() == CaptureError::permissionDenied)
            permission = true;
        else
            failure = error.description();
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self) co_return;
    if (permission) m_host.showPermission();
    // The alert is modal: the request stays busy until it is dismissed, so hot keys meanwhile are dropped.
    if (failure) showFailureAlert(*failure);
    m_busy = false;
}

void CaptureRoad::showFailureAlert(const QString &message)
{
    // The message may carry the service's own text.
    qCWarning(lcCapture, "Capture failed: %s", qUtf8Printable(LogText::escaped(message)));
    if (showFailure) {
        showFailure(message);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumenframe"), QStringLiteral("Capture failed"),
                    QMessageBox::Ok);
    box.setInformativeText(message);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
}

QCoro::Task<> CaptureRoad::captureScreen()
{
    const QPointer<CaptureRoad> self = this;
    DisplayShot shot = co_await m_capture.captureScreenUnderMouse();
    if (!self) co_return;
    // The file is what the user waits for: it is encoded while the flash is put on screen.
    Encoding encoding = startEncoding(shot.image);
    ScreenFlash::show(shot.screen, shot.image);
    deliverEncoded(shot.image, std::move(encoding), shot.pointScale(), CaptureRecord::Kind::screen, shot.screen);
}

QCoro::Task<> CaptureRoad::pickAreaOrWindow(bool windowMode)
{
    const QPointer<CaptureRoad> self = this;
    QList<DisplayShot> shots = co_await m_capture.captureAllDisplays();
    if (!self) co_return;
    const QList<WindowList::Info> windows = WindowList::onScreen();
    m_overlay.begin(shots, windows, windowMode ? OverlayMode::window : OverlayMode::area,
                    [self](const OverlayResult &result) {
                        if (self) self->complete(result);
                    });
}

// ---- the overlay's results

void CaptureRoad::complete(const OverlayResult &result)
{
    if (const OverlayResult::Area *area = result.asArea()) {
        completeArea(area->shot, area->pixelRect);
    } else if (const OverlayResult::Window *window = result.asWindow()) {
        completeWindow(window->id, window->fallback.shot, window->fallback.pixelRect);
    }
}

void CaptureRoad::completeArea(const DisplayShot &shot, const Rect &pixelRect)
{
    const std::optional<QImage> part = crop(shot.image, pixelRect);
    if (!part) return;
    deliver(*part, shot.pointScale(), CaptureRecord::Kind::area, shot.screen);
}

void CaptureRoad::completeWindow(quint32 id, const DisplayShot &fallbackShot, const Rect &fallbackRect)
{
    deliverWindow(id, fallbackShot, fallbackRect);
}

QCoro::Task<> CaptureRoad::deliverWindow(quint32 id, DisplayShot fallbackShot, Rect fallbackRect)
{
    const QPointer<CaptureRoad> self = this;
    std::optional<CaptureService::WindowCapture> window;
    try {
        window = co_await m_capture.captureWindow(id);
    } catch (const std::exception &error) {
        qCInfo(lcCapture, "The window could not be captured alone (%s); its part of the still is used", error.what());
    }
    if (!self) co_return;
    if (window) {
        deliver(window->image, window->pointScale, CaptureRecord::Kind::window, fallbackShot.screen);
        co_return;
    }
    const std::optional<QImage> part = crop(fallbackShot.image, fallbackRect);
    if (!part) co_return;
    deliver(*part, fallbackShot.pointScale(), CaptureRecord::Kind::window, fallbackShot.screen);
}

// ---- delivery

void CaptureRoad::deliver(const QImage &image, double pointScale, CaptureRecord::Kind kind,
                          const std::optional<platform::Screen> &screen)
{
    deliverEncoded(image, startEncoding(image), pointScale, kind, screen);
}

CaptureRoad::Encoding CaptureRoad::startEncoding(const QImage &image)
{
    Encoding encoding;
    encoding.date = QDateTime::currentDateTime();
    if (m_settings.saveEveryCapture()) encoding.folder = QUrl::fromLocalFile(m_settings.saveFolder());
    // Only a capture that goes to the clipboard supersedes a copy still being made.
    if (!m_settings.showEditorAfterCapture() && !m_settings.uploadAfterCapture())
        encoding.clipboard = platform::Pasteboard::pending().start();
    encoding.inFlight = WorkInFlight::shared().hold();
    encoding.png = QtConcurrent::run(&m_encoding, [image] { return AnnotationRenderer::pngData(image); });
    return encoding;
}

QCoro::Task<> CaptureRoad::deliverEncoded(QImage image, Encoding encoding, double pointScale, CaptureRecord::Kind kind,
                                          std::optional<platform::Screen> screen)
{
    const QPointer<CaptureRoad> self = this;
    const AppSettings &settings = m_settings;
    if (settings.playSound()) platform::SystemSounds::play(platform::SystemSounds::Sound::tink);

    // Handed over in the order taken: a small area encoded before the screen taken just before it
    // waits for that one, so panels, history and clipboard follow the presses.
    const QFuture<void> previous = m_lastDelivery;
    const auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    m_lastDelivery = turn->future();
    const auto passTurn = qScopeGuard([turn] { turn->finish(); });

    // Awaited, never asked for: the interface thread neither waits for the encode nor runs it.
    co_await previous;
    const std::optional<QByteArray> png = co_await encoding.png;
    if (!self) co_return;

    std::optional<QCoro::Task<CaptureSaver::Outcome>> saving;
    if (png && encoding.folder) {
        saving = BackgroundWork::run(m_saving, [save = saveFile, png = *png, date = encoding.date,
                                                folder = *encoding.folder] { return save(png, date, folder); });
    }

    std::optional<CaptureRecord> record;
    if (CaptureHistoryStore *history = m_history(); png && history) {
        try {
            record = history->add(*png, image.width(), image.height(), kind, pointScale, encoding.date);
        } catch (const std::exception &error) {
            qCWarning(lcCapture, "The capture is not in the history: %s", error.what());
        }
    }
    m_host.refreshRecentCaptures();

    std::function<void(const CaptureSaver::Outcome &)> reportSave;
    if (settings.showEditorAfterCapture()) {
        const std::function<void(const QString &)> flash =
            m_host.openEditorForCapture(image, pointScale, record, settings.uploadAfterCapture());
        // The editor words the line; the outcome gives only the reason.
        reportSave = [flash](const CaptureSaver::Outcome &outcome) {
            if (!outcome.isSaved() && flash) flash(outcome.message());
        };
        emit delivered();
    } else if (png) {
        const bool uploadNow = settings.uploadAfterCapture();
        const std::shared_ptr<CapturePanelModel> panel =
            makePanel(image, *png, record, pointScale, detail(image, kind), uploadNow, CapturePanelPhase::copied());
        if (!uploadNow && encoding.clipboard && platform::Pasteboard::pending().isNewest(*encoding.clipboard))
            platform::Pasteboard::setPng(*png);
        m_panels.show(panel, screen);
        if (uploadNow) panel->upload();
        const std::weak_ptr<CapturePanelModel> weak = panel;
        reportSave = [weak](const CaptureSaver::Outcome &outcome) {
            const auto model = weak.lock();
            if (!model) return;
            if (outcome.isSaved())
                model->markSaved(outcome.url());
            else
                model->setSaveError(outcome.message());
        };
        emit delivered();
    }
    // The next capture's turn; this one's save may still be on its way.
    turn->finish();

    if (!png) {
        // The shutter has sounded: the user must learn that nothing was kept, in the editor too.
        showFailureAlert(QStringLiteral("The capture could not be encoded as PNG."));
        co_return;
    }
    if (!saving) co_return;
    const CaptureSaver::Outcome outcome = co_await std::move(*saving);
    // Reported even when the road is gone: the panel or editor it reports to is checked itself.
    reportSave(outcome);
}

std::shared_ptr<CapturePanelModel> CaptureRoad::makePanel(const QImage &image, const QByteArray &png,
                                                          const std::optional<CaptureRecord> &record, double pointScale,
                                                          const QString &detail, bool fallbackCopy,
                                                          const CapturePanelPhase &phase)
{
    const QDateTime date = record ? record->date : QDateTime::currentDateTime();
    const QString filename = FileNaming::saveName(date, QTimeZone::systemTimeZone());
    const QPointer<CaptureRoad> self = this;
    auto makeUploader = [self]() -> std::shared_ptr<const Uploader> {
        if (!self) return std::make_shared<UnavailableUploader>();
        return self->m_host.makeUploader();
    };
    auto onUploaded = [self, record, image](const UploadResult &result) -> QString {
        if (!self) return QStringLiteral("Uploaded");
        return self->deliverUpload(result, image, record);
    };
    auto onUploadFailed = [self, fallbackCopy, png]() -> std::optional<QString> {
        if (!fallbackCopy || !self) return std::nullopt;
        platform::Pasteboard::setPng(png);
        return QStringLiteral("Image copied instead");
    };
    auto onEdit = [self, image, pointScale, record] {
        if (self) self->m_host.openEditor(image, pointScale, record);
    };
    return CapturePanelModel::make(image, png, detail, filename, phase, std::move(makeUploader), std::move(onUploaded),
                                   std::move(onUploadFailed), std::move(onEdit));
}

// ---- uploads of stored captures

void CaptureRoad::recordUpload(const UploadResult &result, const std::optional<CaptureRecord> &record)
{
    if (!record) return;
    if (CaptureHistoryStore *history = m_history()) {
        try {
            history->setUploadedURL(result.url, record->id);
        } catch (const std::exception &error) {
            qCWarning(lcCapture, "The upload's link is not remembered: %s", error.what());
        }
    }
    m_host.refreshRecentCaptures();
}

QString CaptureRoad::deliverUpload(const UploadResult &result, const std::optional<QImage> &image,
                                   const std::optional<CaptureRecord> &record)
{
    recordUpload(result, record);
    if (m_settings.playSound()) platform::SystemSounds::play(platform::SystemSounds::Sound::pop);
    return UploadDelivery::copy(result, m_settings.copyAfterUpload(), image);
}

void CaptureRoad::uploadInPanel(const QByteArray &png, const QImage &image, const CaptureRecord &record)
{
    const double pointScale = record.pointScale.value_or(2.0);
    const std::shared_ptr<CapturePanelModel> panel =
        makePanel(image, png, record, pointScale, detail(image, record.kind), false, CapturePanelPhase::copied());
    m_panels.show(panel, std::nullopt);
    panel->upload();
}

void CaptureRoad::uploadLastCapture()
{
    CaptureHistoryStore *history = m_history();
    if (!history || history->records().isEmpty()) return;
    const CaptureRecord record = history->records().first();
    auto decoded = [&]() -> std::optional<std::pair<QByteArray, QImage>> {
        const std::optional<QByteArray> bytes = readFile(history->url(record).toLocalFile());
        if (!bytes) return std::nullopt;
        const std::optional<QImage> image = AnnotationRenderer::image(*bytes);
        if (!image) return std::nullopt;
        return std::make_pair(*bytes, *image);
    };

    if (!record.uploadedURL) {
        if (const auto file = decoded()) uploadInPanel(file->first, file->second, record);
        return;
    }
    const QUrl link = *record.uploadedURL;
    const UploadResult result{link, UploadDelivery::screenshotMarkdown(link), std::nullopt};
    UploadCopyFormat format = m_settings.copyAfterUpload();
    if (format == UploadCopyFormat::image) format = UploadCopyFormat::link;
    const QString confirmation = UploadDelivery::copy(result, format, std::nullopt);
    const auto file = decoded();
    if (!file) return;
    const std::shared_ptr<CapturePanelModel> panel =
        makePanel(file->second, file->first, record, record.pointScale.value_or(2.0), detail(file->second, record.kind),
                  false, CapturePanelPhase::uploaded(confirmation, UploadDelivery::shortLink(link), link));
    m_panels.show(panel, std::nullopt);
}

} // namespace lumenframe

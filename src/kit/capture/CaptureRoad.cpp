#include "capture/CaptureRoad.h"

#include "LogText.h"
#include "ScreenCapturer.h"
#include "SystemSounds.h"
#include "capture/CaptureError.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"
#include "capture/ScreenFlash.h"
#include "capture/ScreenPermission.h"
#include "delivery/UploadDelivery.h"
#include "export/ExportService.h"
#include "panel/CapturePanelCenter.h"
#include "panel/CapturePanelModel.h"
#include "preferences/AppSettings.h"
#include "roads/RecordingRequests.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QTimeZone>
#include <QTimer>

#include <QCoro/QCoroFuture>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcCapture, "lumenframe.capture")

namespace {

QString kindName(CaptureRecord::Kind kind) { return CaptureRecord::rawValue(kind); }

// A stored capture's way out: its PNG and record are at hand.
std::shared_ptr<const CaptureExport> stored(std::optional<QByteArray> png, std::optional<CaptureRecord> record)
{
    auto capture = std::make_shared<CaptureExport>();
    capture->date = record ? record->date : QDateTime::currentDateTime();
    capture->encoded = QtFuture::makeReadyFuture(png);
    capture->handedOver = QtFuture::makeReadyFuture(CaptureExport::Handover{std::move(png), std::move(record)});
    return capture;
}

TakenCapture storedCapture(const QByteArray &png, const QImage &image, const CaptureRecord &record)
{
    return TakenCapture{stored(png, record), image, record.kind, record.pointScale.value_or(2.0)};
}

QString describe(const std::exception &error)
{
    if (const auto *capture = dynamic_cast<const CaptureError *>(&error)) return capture->description();
    if (const auto *failure = dynamic_cast<const platform::CaptureFailure *>(&error)) return failure->description();
    if (const auto *file = dynamic_cast<const FileError *>(&error)) return file->description();
    return QString::fromUtf8(error.what());
}

} // namespace

CaptureRoad::CaptureRoad(Host &host, AppSettings &settings, CaptureService &capture, OverlayController &overlay,
                         CapturePanelCenter &panels, RecordingRequests &recording,
                         std::function<CaptureHistoryStore *()> history, ExportService &exports, FailureAlert &alert,
                         QObject *parent)
    : QObject(parent), m_host(host), m_settings(settings), m_capture(capture), m_overlay(overlay), m_panels(panels),
      m_recording(recording), m_history(std::move(history)), m_exports(exports), m_alert(alert)
{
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
        m_recording.stopCapturing();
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
    // The request stays busy until the alert is dismissed, so hot keys meanwhile are dropped.
    if (failure) {
        auto alert = showFailureAlert(*failure);
        co_await std::move(alert);
        if (!self) co_return;
    }
    m_busy = false;
}

QCoro::Task<> CaptureRoad::showFailureAlert(QString message)
{
    // The message may carry the service's own text.
    qCWarning(lcCapture, "Capture failed: %s", qUtf8Printable(LogText::escaped(message)));
    auto showing = m_alert.show(std::move(message));
    co_await std::move(showing);
}

QCoro::Task<> CaptureRoad::captureScreen()
{
    const QPointer<CaptureRoad> self = this;
    DisplayShot shot = co_await m_capture.captureScreenUnderMouse();
    if (!self) co_return;
    TakenCapture taken = startExport(shot.image, shot.pointScale(), CaptureRecord::Kind::screen);
    const QFuture<std::optional<QByteArray>> encoded = taken.exported->encoded;
    // Awaiting the same PNG, the delivery resumes first: the clipboard is set before the flash.
    deliverExported(std::move(taken), shot.screen);
    flashOnceCopied(shot.screen, shot.image, encoded);
}

QCoro::Task<> CaptureRoad::flashOnceCopied(platform::Screen screen, QImage still,
                                           QFuture<std::optional<QByteArray>> encoded)
{
    // A full-screen flash keeps the interface thread and the display busy for tens of milliseconds
    // without a compositor; shown while the PNG is on its way, it holds back the copy to the clipboard,
    // whose ownership the display must confirm after drawing it. So it follows the copy, but the user
    // learns the capture was taken without waiting for the encode of a large or busy screen.
    const QPointer<CaptureRoad> self = this;
    auto shown = std::make_shared<bool>(false);
    auto flash = [self, shown, screen, still](bool copied) {
        if (!self || *shown) return;
        *shown = true;
        ScreenFlash::show(screen, still, copied);
    };
    QTimer::singleShot(ScreenFlash::latestAfterCapture(), this, [flash] { flash(false); });
    co_await QFuture<void>(encoded);
    flash(true);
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
    deliverExported(startExport(image, pointScale, kind), screen);
}

TakenCapture CaptureRoad::startExport(const QImage &image, double pointScale, CaptureRecord::Kind kind)
{
    CaptureExport::Request request;
    request.image = image;
    request.kind = kind;
    request.pointScale = pointScale;
    request.date = QDateTime::currentDateTime();
    if (m_settings.saveEveryCapture()) request.folder = QUrl::fromLocalFile(m_settings.saveFolder());
    request.history = m_history();
    // Only a capture that goes to the clipboard supersedes a copy still being made.
    request.toClipboard = !m_settings.showEditorAfterCapture() && !m_settings.uploadAfterCapture();
    const TakenCapture taken{m_exports.exportCapture(std::move(request)), image, kind, pointScale};
    m_newest = taken;
    // A record already written is forgotten at once, before this returns.
    forgetOnceRecorded(taken.exported);
    return taken;
}

QCoro::Task<> CaptureRoad::forgetOnceRecorded(std::shared_ptr<const CaptureExport> capture)
{
    const QPointer<CaptureRoad> self = this;
    const QFuture<CaptureExport::Handover> handing = capture->handedOver;
    co_await QFuture<void>(handing);
    // From then on the last capture is read from the history: a screen's image is not kept for it.
    if (self && m_newest && m_newest->exported == capture) m_newest.reset();
}

QCoro::Task<> CaptureRoad::deliverExported(TakenCapture capture, std::optional<platform::Screen> screen)
{
    if (m_settings.playSound()) platform::SystemSounds::play(platform::SystemSounds::Sound::tink);
    list(capture.image, capture.kind, *capture.exported);
    // Handed over in the order taken (the service hands PNGs and records over one capture after
    // another): a small area encoded before the screen taken just before it waits for that one, so
    // panels, history and clipboard follow the presses. Awaited, never asked for: the interface thread
    // waits for no disk.
    if (m_settings.showEditorAfterCapture()) return deliverToEditor(std::move(capture));
    return deliverToPanel(std::move(capture), std::move(screen));
}

void CaptureRoad::list(const QImage &image, CaptureRecord::Kind kind, const CaptureExport &capture)
{
    // Without a history there is nothing to list.
    if (!m_history()) return;
    // Under its record's id: once the record is written, the two are one card.
    m_host.captureTaken(capture.id, image, kind, capture.date);
    listWhenRecorded(capture.id, capture.handedOver);
}

QCoro::Task<> CaptureRoad::listWhenRecorded(QUuid key, QFuture<CaptureExport::Handover> handing)
{
    const QPointer<CaptureRoad> self = this;
    const CaptureExport::Handover handover = co_await handing;
    if (self) m_host.captureRecorded(key, handover.record);
}

QCoro::Task<> CaptureRoad::deliverToEditor(TakenCapture capture)
{
    const QPointer<CaptureRoad> self = this;
    // The editor opens the moment the PNG exists, as a panel would: the record follows once written,
    // and so does the link of an upload that ends before it.
    const std::shared_ptr<const CaptureExport> exported = capture.exported;
    const QFuture<std::optional<QByteArray>> encoding = exported->encoded;
    const std::optional<QByteArray> png = co_await encoding;
    if (!self) co_return;
    const std::function<void(const QString &)> flash =
        m_host.openEditorForCapture(capture, editorDelivery(exported), m_settings.uploadAfterCapture());
    emit delivered();

    if (!png) {
        // The shutter has sounded: the user must learn that nothing was kept, in the editor too.
        auto alert = showFailureAlert(QStringLiteral("The capture could not be encoded as PNG."));
        co_await std::move(alert);
        co_return;
    }
    if (!exported->saved) co_return;
    const QFuture<CaptureSaver::Outcome> saving = *exported->saved;
    const CaptureSaver::Outcome outcome = co_await saving;
    // Reported even when the road is gone: the editor words the line; the outcome gives only the reason.
    if (!outcome.isSaved() && flash) flash(outcome.message());
}

QCoro::Task<> CaptureRoad::deliverToPanel(TakenCapture capture, std::optional<platform::Screen> screen)
{
    const QPointer<CaptureRoad> self = this;
    // The clipboard and the panel wait for the PNG only, not for the history's writes.
    const std::shared_ptr<const CaptureExport> exported = capture.exported;
    const QFuture<std::optional<QByteArray>> encoding = exported->encoded;
    const std::optional<QByteArray> png = co_await encoding;
    if (!self) co_return;
    if (!png) {
        auto alert = showFailureAlert(QStringLiteral("The capture could not be encoded as PNG."));
        co_await std::move(alert);
        co_return;
    }

    const bool uploadNow = m_settings.uploadAfterCapture();
    // Only what is on the clipboard is said to be: a copy made elsewhere while this capture was
    // encoding keeps the clipboard, and the panel then does not say "Copied".
    const bool copied = !uploadNow && m_exports.copyCapture(*exported, *png);
    const std::shared_ptr<CapturePanelModel> panel =
        makePanel(capture, *png, detail(capture.image, capture.kind), uploadNow, CapturePanelPhase::copied());
    if (!uploadNow && !copied) panel->setNotCopied();
    m_panels.show(panel, screen);
    if (uploadNow) panel->upload();
    emit delivered();

    if (!exported->saved) co_return;
    const std::weak_ptr<CapturePanelModel> weak = panel;
    const QFuture<CaptureSaver::Outcome> saving = *exported->saved;
    const CaptureSaver::Outcome outcome = co_await saving;
    // Reported even when the road is gone: the panel it reports to is checked itself.
    const auto model = weak.lock();
    if (!model) co_return;
    if (outcome.isSaved())
        model->markSaved(outcome.url());
    else
        model->setSaveError(outcome.message());
}

std::shared_ptr<CapturePanelModel> CaptureRoad::makePanel(const QImage &image, const QByteArray &png,
                                                          const std::optional<CaptureRecord> &record, double pointScale,
                                                          const QString &detail, bool fallbackCopy,
                                                          const CapturePanelPhase &phase)
{
    const CaptureRecord::Kind kind = record ? record->kind : CaptureRecord::Kind::area;
    return makePanel(TakenCapture{stored(png, record), image, kind, pointScale}, png, detail, fallbackCopy, phase);
}

CaptureRoad::Host::EditorUploaded CaptureRoad::editorDelivery(std::shared_ptr<const CaptureExport> capture)
{
    const QPointer<CaptureRoad> self = this;
    return [self, capture](const UploadResult &result, const std::optional<QImage> &image) -> QCoro::Task<QString> {
        if (!self) return UploadDelivery::ready(QStringLiteral("Uploaded"));
        return self->deliverUpload(result, image, capture);
    };
}

std::shared_ptr<CapturePanelModel> CaptureRoad::makePanel(const TakenCapture &capture, const QByteArray &png,
                                                          const QString &detail, bool fallbackCopy,
                                                          const CapturePanelPhase &phase)
{
    const QString filename = FileNaming::saveName(capture.exported->date, QTimeZone::systemTimeZone());
    const QPointer<CaptureRoad> self = this;
    auto makeUploader = [self]() -> std::shared_ptr<const Uploader> {
        if (!self) return std::make_shared<UnavailableUploader>();
        return self->m_host.makeUploader();
    };
    const std::shared_ptr<const CaptureExport> exported = capture.exported;
    auto onUploaded = [self, exported, image = capture.image](const UploadResult &result) -> QCoro::Task<QString> {
        if (!self) return UploadDelivery::ready(QStringLiteral("Uploaded"));
        return self->deliverUpload(result, image, exported);
    };
    auto onUploadFailed = [self, fallbackCopy, png]() -> std::optional<QString> {
        if (!fallbackCopy || !self) return std::nullopt;
        self->m_exports.copyNow(platform::ClipboardItem::ofPng(png));
        return QStringLiteral("Image copied instead");
    };
    auto onEdit = [self, capture] {
        if (self) self->m_host.openEditorForCapture(capture, self->editorDelivery(capture.exported), false);
    };
    return CapturePanelModel::make(capture.image, png, detail, filename, phase, std::move(makeUploader),
                                   std::move(onUploaded), std::move(onUploadFailed), std::move(onEdit));
}

// ---- uploads of stored captures

QCoro::Task<> CaptureRoad::recordUpload(UploadResult result, std::optional<CaptureRecord> record)
{
    if (!record) co_return;
    const QPointer<CaptureRoad> self = this;
    auto remembering = m_exports.setUploadedURL(m_history(), result.url, record->id);
    co_await std::move(remembering);
    // The recent captures show the link once the history holds it.
    if (self) m_host.refreshRecentCaptures();
}

QCoro::Task<QString> CaptureRoad::deliverUpload(UploadResult result, std::optional<QImage> image,
                                                std::optional<CaptureRecord> record)
{
    return deliverUpload(std::move(result), std::move(image), stored(std::nullopt, std::move(record)));
}

QCoro::Task<QString> CaptureRoad::deliverUpload(UploadResult result, std::optional<QImage> image,
                                                std::shared_ptr<const CaptureExport> capture)
{
    recordUploadOnceWritten(result, std::move(capture));
    if (m_settings.playSound()) platform::SystemSounds::play(platform::SystemSounds::Sound::pop);
    auto copying = UploadDelivery::copy(m_exports, result, m_settings.copyAfterUpload(), image);
    co_return co_await std::move(copying);
}

QCoro::Task<> CaptureRoad::recordUploadOnceWritten(UploadResult result, std::shared_ptr<const CaptureExport> capture)
{
    const QPointer<CaptureRoad> self = this;
    // Finished when this coroutine ends, however it ends. The capture is only pointed at: its PNG is not
    // kept for this.
    auto written = std::make_shared<QPromise<void>>();
    written->start();
    m_linksBeingRecorded.removeIf([](const LinkBeingRecorded &link) { return link.written.isFinished(); });
    m_linksBeingRecorded.append(LinkBeingRecorded{capture, result.url, written->future()});
    const std::shared_ptr<void> finish(nullptr, [written](void *) { written->finish(); });
    const QFuture<CaptureExport::Handover> handing = capture->handedOver;
    const CaptureExport::Handover handover = co_await handing;
    if (!self) co_return;
    auto recording = recordUpload(std::move(result), handover.record);
    co_await std::move(recording);
}

void CaptureRoad::uploadInPanel(const QByteArray &png, const QImage &image, const CaptureRecord &record)
{
    const std::shared_ptr<CapturePanelModel> panel = makePanel(
        storedCapture(png, image, record), png, detail(image, record.kind), false, CapturePanelPhase::copied());
    m_panels.show(panel, std::nullopt);
    panel->upload();
}

LastCapture CaptureRoad::lastCapture() const
{
    LastCapture last;
    // Without a history nothing is recorded, so there is no last capture to speak of.
    if (m_newest && m_history() && !m_newest->exported->handedOver.isFinished())
        last.taken = m_newest;
    else
        last = LastCapture::newestRecord(m_history());
    for (const LinkBeingRecorded &link : m_linksBeingRecorded)
        if (!link.written.isFinished() && isOf(link, last)) last.link = link.url;
    return last;
}

bool CaptureRoad::isOf(const LinkBeingRecorded &link, const LastCapture &last) const
{
    const std::shared_ptr<const CaptureExport> capture = link.capture.lock();
    if (!capture) return false;
    if (last.taken) return capture == last.taken->exported;
    const QFuture<CaptureExport::Handover> &handing = capture->handedOver;
    if (!last.record || !handing.isFinished() || handing.resultCount() == 0) return false;
    const std::optional<CaptureRecord> &record = handing.result().record;
    return record && record->id == last.record->id;
}

QCoro::Task<std::optional<TakenCapture>> CaptureRoad::readLast(LastCapture last)
{
    if (last.taken) {
        const QFuture<std::optional<QByteArray>> encoding = last.taken->exported->encoded;
        const std::optional<QByteArray> png = co_await encoding;
        if (!png) co_return std::nullopt;
        co_return last.taken;
    }
    CaptureHistoryStore *history = m_history();
    if (!last.record || !history) co_return std::nullopt;
    auto reading = m_exports.readCapture(history->url(*last.record).toLocalFile());
    const auto file = co_await std::move(reading);
    if (!file) co_return std::nullopt;
    co_return storedCapture(file->png, file->image, *last.record);
}

QCoro::Task<> CaptureRoad::uploadLastCapture(LastCapture last)
{
    const QPointer<CaptureRoad> self = this;
    auto reading = readLast(last);
    if (!last.link) {
        const std::optional<TakenCapture> capture = co_await std::move(reading);
        if (!self || !capture) co_return;
        const std::shared_ptr<CapturePanelModel> panel =
            makePanel(*capture, *capture->exported->encoded.result(), detail(capture->image, capture->kind), false,
                      CapturePanelPhase::copied());
        m_panels.show(panel, std::nullopt);
        panel->upload();
        co_return;
    }
    // A link known already: it is copied, and nothing is uploaded again.
    const QUrl link = *last.link;
    const UploadResult result{link, UploadDelivery::screenshotMarkdown(link), std::nullopt};
    UploadCopyFormat format = m_settings.copyAfterUpload();
    if (format == UploadCopyFormat::image) format = UploadCopyFormat::link;
    auto copying = UploadDelivery::copy(m_exports, result, format, std::nullopt);
    const QString confirmation = co_await std::move(copying);
    const std::optional<TakenCapture> capture = co_await std::move(reading);
    if (!self || !capture) co_return;
    const std::shared_ptr<CapturePanelModel> panel =
        makePanel(*capture, *capture->exported->encoded.result(), detail(capture->image, capture->kind), false,
                  CapturePanelPhase::uploaded(confirmation, UploadDelivery::shortLink(link), link));
    m_panels.show(panel, std::nullopt);
}

} // namespace lumenframe

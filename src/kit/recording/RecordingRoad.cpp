/*
 * Takes a screen recording from the request to the delivered link, around a single controller that
 * recording() builds on first use with its upload, delivery and setting callbacks. Both ways to
 * start, the whole display and an area picked in the overlay, end in beginRecording(), which shows
 * the panel once the controller really records. After observe(), the controller's phase decides
 * what stays on screen and what the tray icon is told. Callbacks and coroutines that touch the
 * road after a wait reach it through a QPointer, because it can be destroyed meanwhile.
 */
#include "recording/RecordingRoad.h"

#include "export/ExportService.h"

#include "ScreenRecorder.h"
#include "capture/CaptureError.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"
#include "delivery/UploadDelivery.h"
#include "network/Cairnpost.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingPanelView.h"
#include "upload/CairnpostRecordingUploader.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace lumenframe {

RecordingRoad::RecordingRoad(Host &host, AppSettings &settings, ExportService &exports, QObject *parent)
    : QObject(parent), m_host(host), m_settings(settings), m_exports(exports)
{
    makeRecorder = [] { return std::make_unique<platform::ScreenRecorder>(); };
}

// Members are destroyed after this body, so the panel goes while the controller it follows still
// exists.
RecordingRoad::~RecordingRoad() { m_hud.hide(); }

bool RecordingRoad::isCapturing() const { return m_recording && m_recording->isCapturing(); }

bool RecordingRoad::isUploading() const { return m_recording && m_recording->isUploading(); }

void RecordingRoad::stopCapturing() { recording().stop(); }

bool RecordingRoad::isRecording() const
{
    return m_recording && m_recording->phase().kind == RecordingController::Phase::Kind::recording;
}

RecordingController &RecordingRoad::recording()
{
    if (m_recording) return *m_recording;
    QPointer<RecordingRoad> self(this);
    auto upload = [self](RecordingOutput output, UploadProgress progress) -> QCoro::Task<QUrl> {
        // A road that is gone and a signed-out account both end in signInRequired. The uploader
        // lives in this coroutine's frame, so it stays alive until the upload has finished.
        std::unique_ptr<CairnpostRecordingUploader> uploader = self ? self->m_host.makeRecordingUploader() : nullptr;
        if (!uploader) throw RecordingUploadError::signInRequired();
        co_return co_await uploader->upload(std::move(output), std::move(progress));
    };
    auto deliver = [self](const QUrl &link) {
        if (!self) return;
        UploadResult result;
        result.url = link;
        // Full encoding turns a space in the link into %20; a bare space would break the Markdown
        // target.
        result.markdown = QStringLiteral("[Screen recording](") + link.toString(QUrl::FullyEncoded) + QLatin1Char(')');
        self->copyResult(result);
    };
    auto autoUpload = [self] { return self && self->m_settings.uploadRecordings(); };
    // makeRecorder is called here once, so replacing it later has no effect on this controller.
    m_recording = std::make_unique<RecordingController>(
        makeRecorder(), upload, deliver, autoUpload, [] { return QDateTime::currentDateTime(); },
        std::chrono::seconds(12), this);
    return *m_recording;
}

QCoro::Task<> RecordingRoad::beginRecording(RecordingTarget target, platform::Screen screen)
{
    QPointer<RecordingRoad> self(this);
    // Folder and microphone are read before the wait, so a setting changed while the controller
    // starts does not reach this recording.
    const QUrl folder = QUrl::fromLocalFile(m_settings.saveFolder());
    const bool microphone = m_settings.recordMicrophone();
    RecordingController &controller = recording();
    co_await controller.start(target, folder, microphone);
    // The road is tested first because it owns the controller, and the reference dangles without
    // it. A start that returns in another phase shows no panel.
    if (!self || controller.phase().kind != RecordingController::Phase::Kind::recording) co_return;
    auto signIn = [self] {
        if (self) self->m_host.signIn();
    };
    auto openPlans = [self] {
        if (self) self->m_host.openURL(Cairnpost::plansURL());
    };
    m_hud.show(new RecordingPanelView(&controller, signIn, openPlans), screen, target.rect);
}

QCoro::Task<> RecordingRoad::recordScreen()
{
    // A screen without a display identifier cannot be told apart from display 0: never record a guess.
    const std::optional<platform::Screen> screen = platform::screenSource().withMouse();
    if (!screen || !screen->displayID) throw CaptureError(CaptureError::noDisplays);
    co_await beginRecording(RecordingTarget{*screen->displayID, std::nullopt}, *screen);
}

Rect RecordingRoad::pointRect(const DisplayShot &shot, const Rect &pixelRect)
{
    // At a scale of 2, the pixel rectangle at 200, 100 sized 800 by 600 becomes 100, 50 sized 400
    // by 300.
    const double scale = shot.pointScale();
    const Rect r = pixelRect.standardized();
    return Rect(r.minX() / scale, r.minY() / scale, r.width() / scale, r.height() / scale);
}

QCoro::Task<> RecordingRoad::beginRequest(HotkeyAction action, CaptureService &capture, OverlayController &overlay)
{
    if (action == HotkeyAction::recordScreen) {
        co_await recordScreen();
        co_return;
    }
    if (action != HotkeyAction::recordArea) co_return;
    QPointer<RecordingRoad> self(this);
    QPointer<OverlayController> guard(&overlay);
    const QList<DisplayShot> shots = co_await capture.captureAllDisplays();
    // Either object may have gone during the capture, which the plain references could not tell.
    if (!self || !guard) co_return;
    recordArea(overlay, shots, WindowList::onScreen());
}

void RecordingRoad::recordArea(OverlayController &overlay, const QList<DisplayShot> &shots,
                               const QList<WindowList::Info> &windows)
{
    QPointer<RecordingRoad> self(this);
    overlay.begin(shots, windows, OverlayMode::area, [self](const OverlayResult &result) {
        if (self) self->handleRecordingArea(result);
    });
}

void RecordingRoad::handleRecordingArea(const OverlayResult &result)
{
    // A result that is neither an area nor a window starts nothing.
    if (const OverlayResult::Area *area = result.asArea())
        handleRecordingArea(area->shot, area->pixelRect);
    else if (const OverlayResult::Window *window = result.asWindow())
        handleRecordingArea(window->fallback.shot, window->fallback.pixelRect);
}

void RecordingRoad::handleRecordingArea(const DisplayShot &shot, const Rect &pixelRect)
{
    // Nothing awaits this task, so beginArea() catches every exception itself and reports it
    // through failed().
    beginArea(RecordingTarget{shot.displayID, pointRect(shot, pixelRect)}, shot.screen);
}

QCoro::Task<> RecordingRoad::beginArea(RecordingTarget target, platform::Screen screen)
{
    QPointer<RecordingRoad> self(this);
    std::exception_ptr error;
    try {
        co_await beginRecording(target, screen);
    } catch (...) {
        error = std::current_exception();
    }
    if (self && error) emit self->failed(error);
}

void RecordingRoad::observe()
{
    // A second connection would handle each phase twice.
    if (m_observing) return;
    m_observing = true;
    RecordingController &controller = recording();
    connect(&controller, &RecordingController::phaseChanged, this, &RecordingRoad::phaseChanged);
    phaseChanged(controller.phase());
}

void RecordingRoad::phaseChanged(const RecordingController::Phase &phase)
{
    using Kind = RecordingController::Phase::Kind;
    // Idle takes the whole HUD away, while any other phase except recording drops just the
    // outline, so the panel can show what follows.
    if (phase.kind == Kind::idle)
        m_hud.hide();
    else if (phase.kind != Kind::recording)
        m_hud.hideOutline();
    emit recordingIconChanged(phase.kind == Kind::recording);
}

void RecordingRoad::accountSignedIn()
{
    if (!m_recording || m_recording->phase().kind != RecordingController::Phase::Kind::needsSignIn) return;
    QPointer<RecordingController> controller(m_recording.get());
    // Runs from the event loop, after the code that announced the sign-in has returned. The
    // QPointer covers a controller deleted before then.
    QTimer::singleShot(0, this, [controller] {
        if (controller) controller->uploadRecording();
    });
}

// No image: the image choice copies the link.
void RecordingRoad::copyResult(const UploadResult &result)
{
    UploadDelivery::copy(m_exports, result, m_settings.copyAfterUpload(), std::nullopt);
}

void RecordingRoad::toggleMicrophone() { m_settings.setRecordMicrophone(!m_settings.recordMicrophone()); }

} // namespace lumenframe

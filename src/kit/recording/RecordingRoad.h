#pragma once

// The road of a screen recording through the application: the one recording controller (built on
// first use) with its upload and link delivery, the start of a recording from "Record Screen" or an
// area picked in the overlay, the recording's panel and frame following its phase, the tray icon's
// recording state, the upload that waits for a sign-in, and the microphone switch.

#include "Hotkeys.h"
#include "Screens.h"
#include "Uploader.h"
#include "capture/DisplayShot.h"
#include "capture/OverlayResult.h"
#include "capture/WindowList.h"
#include "recording/RecordingController.h"
#include "recording/RecordingHUD.h"
#include "roads/RecordingRequests.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace lumenframe {

class AppSettings;
class CaptureService;
class ExportService;
class OverlayController;
class CairnpostRecordingUploader;

class RecordingRoad : public QObject, public RecordingRequests {
    Q_OBJECT

public:
    // What the road asks of the rest of the application: the account's recording uploader, its
    // sign-in, and the browser.
    class Host {
    public:
        virtual ~Host() = default;
        // The signed-in session's recording uploader; null while signed out (the upload then asks for
        // a sign-in).
        virtual std::unique_ptr<CairnpostRecordingUploader> makeRecordingUploader() = 0;
        // Starts the browser sign-in.
        virtual void signIn() = 0;
        // Opens a page in the browser.
        virtual void openURL(const QUrl &url) = 0;
    };

    // The host and the settings must outlive the road.
    // A finished upload's link leaves through `exports`, as every capture does.
    RecordingRoad(Host &host, AppSettings &settings, ExportService &exports, QObject *parent = nullptr);
    ~RecordingRoad() override;

    // The recorder the controller gets when it is built; the screen recorder unless a test set one.
    std::function<std::unique_ptr<ScreenRecording>()> makeRecorder;

    // The controller, built on first use and kept for the whole run.
    RecordingController &recording();
    // The controller's state; a controller not built yet has never recorded.
    bool isCapturing() const override;
    bool isUploading() const override;
    void stopCapturing() override;
    // The phase is "recording".
    bool isRecording() const;
    RecordingHUD &hud() { return m_hud; }

    // Starts recording the target on that screen and shows the panel (and the frame round an area).
    // The controller's errors are thrown unchanged.
    QCoro::Task<> beginRecording(RecordingTarget target, platform::Screen screen);
    // "Record Screen": the display under the pointer. Throws CaptureError::noDisplays without one.
    QCoro::Task<> recordScreen();
    // The record branch of a capture request whose guards have passed: "Record Screen" records the
    // display under the pointer; "Record Area" takes the stills and puts the overlay up.
    QCoro::Task<> beginRequest(HotkeyAction action, CaptureService &capture, OverlayController &overlay) override;
    // "Record Area": puts the overlay up over the stills in area mode; its result starts the recording.
    void recordArea(OverlayController &overlay, const QList<DisplayShot> &shots,
                    const QList<WindowList::Info> &windows);
    // The record-area overlay's result: an area of a still, or a picked window, which records its
    // rectangle on the display (clipped to it), not the window. Errors go to `failed`.
    void handleRecordingArea(const OverlayResult &result);
    // An area of a still, in the still's pixels with a top-left origin.
    void handleRecordingArea(const DisplayShot &shot, const Rect &pixelRect);
    // The area of a still in the display's points.
    static Rect pointRect(const DisplayShot &shot, const Rect &pixelRect);

    // Subscribes the panel, the frame and the tray icon to the phase (the current one at once).
    void observe();
    // The account became signed in: an upload that waited for it starts.
    void accountSignedIn();
    // The microphone switch; applies from the next recording.
    void toggleMicrophone();

signals:
    // The tray icon shows whether the phase is recording.
    void recordingIconChanged(bool recording);
    // A recording begun from an overlay pick failed: CaptureError::permissionDenied goes to the
    // screen-access window, anything else to the "Capture failed" alert.
    void failed(std::exception_ptr error);

private:
    QCoro::Task<> beginArea(RecordingTarget target, platform::Screen screen);
    void phaseChanged(const RecordingController::Phase &phase);
    // Puts the upload's result on the clipboard as the copy-after-upload setting says.
    void copyResult(const UploadResult &result);

    Host &m_host;
    AppSettings &m_settings;
    ExportService &m_exports;
    std::unique_ptr<RecordingController> m_recording;
    RecordingHUD m_hud;
    bool m_observing = false;
};

} // namespace lumenframe

// The application object's recording steps, beside the road they drive.

#include "account/AccountController.h"
#include "app/LumenframeApp.h"
#include "capture/CaptureError.h"
#include "capture/CaptureRoad.h"
#include "menu/StatusMenu.h"
#include "recording/RecordingRoad.h"
#include "upload/CairnpostRecordingUploader.h"

#include "UrlOpener.h"

namespace lumenframe {

void LumenframeApp::observeRecording()
{
    RecordingRoad &road = recordingRoad();
    road.makeUploader = [this] { return account().makeRecordingUploader(); };
    road.signIn = [this] { account().signIn(); };
    road.openURL = [this](const QUrl &url) { urlOpener().open(url); };
    connect(&road, &RecordingRoad::recordingIconChanged, this, [this](bool recording) {
        if (StatusMenu *menu = statusMenu()) menu->showRecording(recording);
    });
    // An upload that stopped because the user was signed out resumes once they sign in.
    connect(&account(), &AccountController::stateChanged, this, [this] {
        if (account().state().kind == AccountController::State::Kind::signedIn) recordingRoad().accountSignedIn();
    });
    // A recording begun from the record-area overlay runs outside the capture request: its failure is
    // shown here, as the capture road shows its own.
    connect(&road, &RecordingRoad::failed, this, [this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const CaptureError &e) {
            if (e.kind() == CaptureError::permissionDenied) {
                showPermission();
                return;
            }
            captureRoad().showFailureAlert(e.description());
        } catch (const std::exception &e) {
            captureRoad().showFailureAlert(QString::fromUtf8(e.what()));
        }
    });
    road.observe();
}

// A recording road not made yet has never recorded.
bool LumenframeApp::recordingIsCapturing() const
{
    return m_recordingRoad && m_recordingRoad->recording().isCapturing();
}

bool LumenframeApp::recordingIsUploading() const
{
    return m_recordingRoad && m_recordingRoad->recording().isUploading();
}

bool LumenframeApp::isRecording() const
{
    return m_recordingRoad && m_recordingRoad->recording().phase().kind == RecordingController::Phase::Kind::recording;
}

void LumenframeApp::stopRecording() { recordingRoad().recording().stop(); }

void LumenframeApp::toggleMicrophone() { recordingRoad().toggleMicrophone(); }

QCoro::Task<> LumenframeApp::beginRecordingRequest(HotkeyAction action)
{
    co_await recordingRoad().beginRequest(action, capture(), overlay());
}

} // namespace lumenframe

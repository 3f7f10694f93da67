// What the roads ask of the others, answered in one place: the windows get the account's uploader, the
// capture road's delivery of uploads and the settings and recent-captures pages; the recording road gets
// the account and the desktop, and its state goes to the menu; the update checks get the desktop and
// the tray icon's place.

#include "app/LumenframeApp.h"

#include "CaptureHistory.h"
#include "UrlOpener.h"
#include "account/AccountController.h"
#include "capture/CaptureError.h"
#include "recording/RecordingRoad.h"
#include "upload/CairnpostRecordingUploader.h"
#include "windows/AppWindows.h"
#include "windows/ShortcutRecorder.h"
#include "windows/recent/RecentModel.h"
#include "windows/recent/RecentView.h"
#include "windows/settings/SettingsView.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace lumenframe {
namespace {

// The capture is read and decoded on the thread pool, then shown in a panel that uploads it.
QCoro::Task<> uploadRecord(QPointer<LumenframeApp> app, CaptureRecord record)
{
    auto reading = app->windows().readRecordInBackground(record);
    const auto read = co_await std::move(reading);
    if (app && read) app->captureRoad().uploadInPanel(read->png, read->image, record);
}

} // namespace

void LumenframeApp::wireWindows()
{
    connect(m_windows.get(), &AppWindows::settingsDeactivated, this, [this] { shortcutRecorder().stopRecording(); });
    connect(m_windows.get(), &AppWindows::settingsClosed, this, [this] { shortcutRecorder().settingsClosed(); });
}

// Editors upload with the same account and hand their links on as the panels do.
QCoro::Task<QString> LumenframeApp::deliverUpload(const UploadResult &result, const std::optional<QImage> &image,
                                                  const std::optional<CaptureRecord> &record)
{
    return captureRoad().deliverUpload(result, image, record);
}

QWidget *LumenframeApp::makeSettingsContent()
{
    shortcutRecorder().refreshSystemShortcuts();
    return new SettingsView(settings(), account(), shortcutRecorder(), screenCaptureAccess());
}

QWidget *LumenframeApp::makeRecentContent()
{
    QPointer<LumenframeApp> self(this);
    auto *model = new RecentModel(history(), exports(), this);
    model->onOpen = [self](const CaptureRecord &record) {
        if (self) self->windows().openRecord(record);
    };
    model->onUpload = [self](const CaptureRecord &record) {
        if (self) uploadRecord(self, record);
    };
    model->openURL = [self](const QUrl &url) {
        if (self) self->urlOpener().open(url);
    };
    m_recentModel = model;
    return new RecentView(model);
}

void LumenframeApp::permissionGranted() { refreshHeader(); }

std::unique_ptr<CairnpostRecordingUploader> LumenframeApp::makeRecordingUploader()
{
    return account().makeRecordingUploader();
}

void LumenframeApp::signIn() { account().signIn(); }

void LumenframeApp::openURL(const QUrl &url) { urlOpener().open(url); }

QRect LumenframeApp::trayIconArea() const
{
    return m_statusMenu && m_statusMenu->statusItem() ? m_statusMenu->statusItem()->geometry() : QRect();
}

void LumenframeApp::wireRecording()
{
    RecordingRoad &road = recordingRoad();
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
}

} // namespace lumenframe

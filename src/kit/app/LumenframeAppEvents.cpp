// The desktop's events (reopen, URLs and files handed over), and the roads' and the menu's requests,
// each forwarded to the road or window that serves it.

#include "app/LumenframeApp.h"

#include "export/ExportService.h"

#include "LogText.h"
#include "account/AccountController.h"
#include "capture/ScreenPermission.h"
#include "recording/RecordingRoad.h"
#include "update/UpdateController.h"
#include "windows/AppWindows.h"
#include "windows/recent/RecentModel.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>

#include <algorithm>

namespace lumenframe {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {

// Scheme, host and path only: a query or fragment may carry a token, user info a password. Encoded,
// so that no byte of the URL can start a line of its own in the log.
QString loggedForm(const QUrl &url)
{
    return QString::fromUtf8(
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded());
}

// Windows and dialogs the window manager frames. The tray icon's window is handed to the tray host
// and bypasses the window manager, as do panels, overlays and the recording frame (tool windows).
bool isUserWindow(const QWidget *widget)
{
    if (!widget->isVisible()) return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    if (widget->windowFlags().testFlag(Qt::BypassWindowManagerHint)) return false;
    return qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0;
}

} // namespace

// ---- The desktop's events.

bool LumenframeApp::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows) openSettings();
    return true;
}

void LumenframeApp::open(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        // No callback the service sends holds a NUL: such a URL is refused with the alert a file URL
        // holding one gets, rather than dropped unseen.
        if (isAuthCallback(url) && !url.toEncoded().contains("%00")) {
            // The query holds the authorization code: it is never logged.
            qCInfo(lcApp, "Received a sign-in callback");
            emit authCallbackReceived(url);
            continue;
        }
        // A handed-over name is anyone's text: escaped, it cannot forge or hide a line of the log.
        qCInfo(lcApp, "Opening %s",
               qUtf8Printable(LogText::escaped(url.isLocalFile() ? url.toLocalFile() : loggedForm(url))));
        openImage(url);
    }
}

void LumenframeApp::handOver(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        qCInfo(lcApp, "A later launch asked to reopen");
        applicationShouldHandleReopen(hasVisibleWindows());
    } else {
        open(urls);
    }
}

bool LumenframeApp::hasVisibleWindows()
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), isUserWindow);
}

// ---- Requests, forwarded.

bool LumenframeApp::screenCaptureAccess() const { return ScreenPermission::granted(); }

void LumenframeApp::showPermission() { windows().showPermission(); }

void LumenframeApp::openImage(const QUrl &url) { windows().openImage(url); }

void LumenframeApp::start(HotkeyAction action)
{
    // Work started now would only hold the quit up, or be cut off by it.
    if (m_quitting) return;
    captureRoad().start(action);
}

LastCapture LumenframeApp::lastCapture()
{
    // Until the road is made (the first capture or upload), nothing was taken or uploaded this run.
    if (!m_captureRoad) return LastCapture::newestRecord(m_history.get());
    return m_captureRoad->lastCapture();
}

void LumenframeApp::uploadLastCapture(const LastCapture &last) { captureRoad().uploadLastCapture(last); }

std::shared_ptr<const Uploader> LumenframeApp::makeUploader() { return account().makeUploader(exports()); }

// A panel's Edit may come before the launch has made the windows.
void LumenframeApp::openEditor(const QImage &image, double pointScale, const std::optional<CaptureRecord> &record)
{
    windows().openEditor(image, pointScale, record);
}

std::function<void(const QString &)> LumenframeApp::openEditorForCapture(const TakenCapture &capture,
                                                                         EditorUploaded onUploaded, bool upload)
{
    return windows().openEditorForCapture(capture, std::move(onUploaded), upload);
}

void LumenframeApp::refreshRecentCaptures()
{
    if (m_recentModel) m_recentModel->reload();
}

void LumenframeApp::captureTaken(const QUuid &key, const QImage &image, CaptureRecord::Kind kind, const QDateTime &date)
{
    if (m_recentModel) m_recentModel->addTaken(key, image, kind, date);
}

void LumenframeApp::captureRecorded(const QUuid &key, const std::optional<CaptureRecord> &record)
{
    if (m_recentModel) m_recentModel->recorded(key, record);
}

// A recording road not made yet has never recorded.
bool LumenframeApp::recordingIsCapturing() const { return m_recordingRoad && m_recordingRoad->isCapturing(); }

bool LumenframeApp::recordingIsUploading() const { return m_recordingRoad && m_recordingRoad->isUploading(); }

bool LumenframeApp::isRecording() const { return m_recordingRoad && m_recordingRoad->isRecording(); }

void LumenframeApp::stopRecording() { recordingRoad().recording().stop(); }

void LumenframeApp::toggleMicrophone() { recordingRoad().toggleMicrophone(); }

void LumenframeApp::openImagePanel() { windows().openImagePanel(); }

void LumenframeApp::openRecent() { windows().openRecent(); }

void LumenframeApp::checkForUpdates() { updates().checkNow(); }

QWidget *LumenframeApp::settingsWindow() const { return m_windows ? m_windows->settingsWindow() : nullptr; }

void LumenframeApp::openSettings() { windows().openSettings(); }

void LumenframeApp::refreshHeader()
{
    if (m_statusMenu) m_statusMenu->refreshHeader();
}

void LumenframeApp::refreshMenuShortcuts()
{
    if (m_statusMenu) m_statusMenu->refreshMenuShortcuts();
}

} // namespace lumenframe

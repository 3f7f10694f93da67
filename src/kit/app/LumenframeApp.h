#pragma once

// The one application object: it lives for the whole run, owns the application's services, wires them
// in a fixed order once launching has finished, and answers the events the desktop sends it (launch
// finished, reopen, URLs and files handed over).
//
// The application has no main window and no taskbar entry: it lives in the tray, and closing any of
// its windows never ends it.
//
// Each step of the launch sequence is a method of its own. The steps that belong to other parts of the
// application (fonts, history, menus, tray, recording, hot keys, account, update checks, windows) are
// declared here and defined beside the code they drive; until that code exists their definitions in
// LumenframeAppSteps.cpp do nothing.

#include "CaptureHistory.h"
#include "Hotkeys.h"
#include "Uploader.h"

#include <QCoro/QCoroTask>
#include <QImage>

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QWidget;

namespace lumenframe {

class AccountController;
class AppSettings;
class AppWindows;
class CaptureHistoryStore;
class CapturePanelCenter;
class CaptureRoad;
class CaptureService;
class OverlayController;
class HotkeyCenter;
class RecentModel;
class RecordingRoad;
class ShortcutRecorder;
class StatusMenu;
class UpdateController;
class UrlOpener;
class UserDefaults;

class LumenframeApp : public QObject {
    Q_OBJECT

public:
    // Builds every service over `defaults`; `environment` is read once, here.
    explicit LumenframeApp(UserDefaults &defaults,
                           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                           QObject *parent = nullptr);
    ~LumenframeApp() override;

    // The program entry. A launch while another one of the same user runs hands its URLs and files to
    // that one and returns 0. Otherwise: creates the application in accessory mode, creates the one
    // application object, runs the launch sequence, opens the URLs and files it was started with and
    // runs the event loop.
    static int run(int argc, char **argv);
    // The one application object; set by run() and never cleared.
    static LumenframeApp *shared();

    // The launch sequence, in its fixed order.
    void applicationDidFinishLaunching();
    // A launch without URLs or files while this one runs: opens the settings window when no window is
    // visible. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // URLs and files handed to the application, handled one by one in the order given: sign-in
    // callbacks go to whoever waits for them (authCallbackReceived), everything else is opened as an
    // image.
    void open(const QList<QUrl> &urls);

    // True when the URL's scheme is the sign-in redirect scheme; exact comparison.
    static bool isAuthCallback(const QUrl &url);
    static QString authRedirectScheme();

    // "LUMENFRAME_SELFTEST" is exactly "1".
    static bool selfTestRequested(const QProcessEnvironment &environment);
    // "LUMENFRAME_SELFTEST_KEYCHAIN" is exactly "0": the session is kept in memory, not in the keyring.
    static bool inMemoryTokenStoreRequested(const QProcessEnvironment &environment);
    bool isSelfTest() const { return m_selfTest; }
    bool usesInMemoryTokenStore() const { return m_inMemoryTokenStore; }

    // Launch arguments as URLs: options (starting with "-") are skipped; an existing file, or anything
    // without a URL scheme, is a local file resolved against `workingDirectory`; the rest are URLs.
    static QList<QUrl> urlsFromArguments(const QStringList &arguments, const QString &workingDirectory);

    AppSettings &settings() const { return *m_settings; }
    // The configured shortcuts; nothing is registered before the launch sequence routes and registers them.
    HotkeyCenter &hotkeys() const { return *m_hotkeys; }
    // Made on first use and kept for the whole run, as are the other services below whose accessors are
    // not const: a launch shows the tray icon before it makes anything else, and the capture services
    // wait for the first capture.
    CaptureService &capture();
    // The road of screen recordings: its controller, panel, tray-icon state and microphone switch.
    RecordingRoad &recordingRoad();
    // The capture history, opened once at launch; null when it could not be opened.
    CaptureHistoryStore *history() const { return m_history.get(); }
    // The editors, opened image files and the settings, recent-captures and screen-access windows.
    AppWindows &windows();
    // The signed-in account, made when the tray icon is up; making it reads the stored session, once.
    AccountController &account();
    // The one network session every service client shares.
    QNetworkAccessManager *network();
    // Opens web pages and folders in the desktop's programs.
    UrlOpener &urlOpener() const { return *m_urlOpener; }
    // The tray icon with its menu; null until the launch installs it.
    StatusMenu *statusMenu() const { return m_statusMenu.get(); }
    UpdateController &updates();
    // Records new shortcuts in the settings window; made on first use (the launch needs it).
    ShortcutRecorder &shortcutRecorder();
    // The records behind the recent-captures window; made with the window.
    RecentModel *recentModel() const { return m_recentModel; }

    // Rebuilds the menu header and re-titles the menu's rows (the screen-access window calls it when its
    // check succeeds); sets the capture rows' key texts from the shortcuts (after every registration).
    void refreshHeader();
    void refreshMenuShortcuts();

    // The selection overlay of area and window captures.
    OverlayController &overlay();
    // The open capture panels of the whole run.
    CapturePanelCenter &panels();
    // Captures from the hot keys and menus to the panel, editor, clipboard and save folder.
    CaptureRoad &captureRoad();
    // The menu's "Upload Last Capture".
    void uploadLastCapture();

    // Actions whose hot key could not be registered the last time.
    QList<HotkeyAction> failedHotkeys;
    // A capture is being taken.
    bool busy = false;

    // ---- Launch steps and event handlers that other parts of the application define.

    virtual void registerFonts();
    virtual void openHistory();
    virtual void installMainMenu();
    virtual void installStatusItem();
    // Subscribes to the recording phase and the account state.
    virtual void observeRecording();
    // Sends every hot-key press to start(action).
    virtual void routeHotkeys();
    virtual void registerHotkeys();
    virtual void unregisterHotkeys();
    // Makes the shortcut recorder call shortcutRecordingChanged() when it starts or stops recording.
    virtual void observeShortcutRecording();
    virtual bool isRecordingShortcut() const;
    virtual void refreshSystemShortcuts();
    virtual void selfTest();
    virtual void refreshAccount(bool force);
    virtual void startUpdateChecks();
    virtual bool screenCaptureAccess() const;
    virtual void showPermission();
    virtual void openSettings();
    virtual void openImage(const QUrl &url);
    // Every capture and recording request (hot keys, menu rows).
    virtual void start(HotkeyAction action);

    // ---- Seams of the capture road that other parts of the application fill.

    // A fresh uploader of the signed-in account (anonymous when signed out) each time.
    virtual std::shared_ptr<const Uploader> makeUploader();
    // Opens an editor on an image (a panel's Edit).
    virtual void openEditor(const QImage &image, double pointScale, const std::optional<CaptureRecord> &record);
    // Opens an editor on a fresh capture and, when `upload` is set, starts its upload at once. Returns
    // how to show a failure line in that editor (nothing when no editor opened).
    virtual std::function<void(const QString &)> openEditorForCapture(const QImage &image, double pointScale,
                                                                      const std::optional<CaptureRecord> &record,
                                                                      bool upload);
    // Shows the history's records in an open recent-captures window.
    virtual void refreshRecentCaptures();
    // The recording controller: capturing (recording or saving), uploading a finished recording, stop.
    virtual bool recordingIsCapturing() const;
    virtual bool recordingIsUploading() const;
    virtual void stopRecording();
    // The branch of a record request once its guards have passed (stills and overlay, or a display).
    virtual QCoro::Task<> beginRecordingRequest(HotkeyAction action);

    // ---- Menu commands that other parts of the application define.

    // The open panel for an image to annotate.
    virtual void openImagePanel();
    virtual void openRecent();
    // A manual update check that always ends in a notice.
    virtual void checkForUpdates();
    // Flips the microphone setting of recordings.
    virtual void toggleMicrophone();
    // The recording phase is "recording": the menu offers Stop Recording.
    virtual bool isRecording() const;
    // The settings window once it exists; a browser sign-in started from the menu belongs to it.
    virtual QWidget *settingsWindow() const;

    // The global hot keys are off while a new shortcut is being recorded.
    void shortcutRecordingChanged(bool recording);

signals:
    // A "lumenframe:" URL arrived; the sign-in in progress takes it.
    void authCallbackReceived(const QUrl &url);

private:
    void observeActivation();
    void observeHotkeySetting();
    void handOver(const QList<QUrl> &urls);
    static bool hasVisibleWindows();

    bool m_selfTest = false;
    bool m_inMemoryTokenStore = false;
    UserDefaults &m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<HotkeyCenter> m_hotkeys;
    std::unique_ptr<CaptureService> m_capture;
    std::unique_ptr<RecordingRoad> m_recordingRoad;
    std::unique_ptr<CaptureHistoryStore> m_history;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<UrlOpener> m_urlOpener;
    std::unique_ptr<AccountController> m_account;
    std::unique_ptr<AppWindows> m_windows;
    std::unique_ptr<OverlayController> m_overlay;
    std::unique_ptr<CapturePanelCenter> m_panels;
    CaptureRoad *m_captureRoad = nullptr;

    std::unique_ptr<StatusMenu> m_statusMenu;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<ShortcutRecorder> m_shortcutRecorder;
    RecentModel *m_recentModel = nullptr;

    // Gives the settings and recent-captures windows their contents.
    void fillSecondaryWindows();
};

} // namespace lumenframe

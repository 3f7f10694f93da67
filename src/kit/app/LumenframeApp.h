#pragma once

// The one application object, and the composition root: it lives for the whole run, owns the
// application's services and roads, wires them in one place, runs the launch sequence and answers the
// events the desktop sends it (launch finished, reopen, URLs and files handed over).
//
// The application has no main window and no taskbar entry: it lives in the tray, and closing any of
// its windows never ends it.
//
// Where its member functions are defined: LumenframeApp.cpp makes the services and roads and starts the
// program; LumenframeAppLaunch.cpp holds the launch sequence, one method per step;
// LumenframeAppWiring.cpp answers what the roads ask of the rest; LumenframeAppEvents.cpp answers the
// desktop's events and forwards the roads' and menu's requests to the road that serves them.

#include "CaptureHistory.h"
#include "Hotkeys.h"
#include "Uploader.h"
#include "capture/CaptureRoad.h"
#include "menu/StatusMenu.h"
#include "recording/RecordingRoad.h"
#include "update/UpdateController.h"
#include "windows/AppWindows.h"

#include <QCoro/QCoroTask>
#include <QImage>

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QWidget;

namespace lumenframe {

class AccountController;
class AppSettings;
class CaptureHistoryStore;
class CapturePanelCenter;
class CaptureService;
class ExportService;
class OverlayController;
class HotkeyCenter;
class QuitSequence;
class RecentModel;
class ShortcutRecorder;
class UrlOpener;
class UserDefaults;

class LumenframeApp : public QObject,
                      public CaptureRoad::Host,
                      public RecordingRoad::Host,
                      public AppWindows::Host,
                      public UpdateController::Host,
                      public StatusMenu::Host {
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
    // How long a quit on a signal (the session's end) waits for the saves in flight (a capture on its
    // way into the save folder and the history, an editor's Save, a recording being started or saved)
    // before it ends the process anyway; a Quit the user chose waits for them however long they take.
    // A second quit request ends the wait at once (QuitSequence).
    static constexpr std::chrono::milliseconds quitWaitLimit{10000};
    // Takes part in the quit run() starts: quitBegan() as it begins, quitAbandoned() when it stops
    // waiting before everything finished.
    void follow(QuitSequence &quitting);
    // The quit has begun: hot keys and the tray's commands do nothing from now on, and a recording
    // running or starting is stopped and saved (the quit waits for its file).
    void quitBegan();
    // The quit ends with work unfinished: a recording cut off before it held a picture is removed.
    void quitAbandoned();
    // The quit waits for saves: the tray menu's header and every editor's status line say so.
    void quitWaiting();

    // ---- The desktop's events.

    // The launch sequence, in its fixed order.
    void applicationDidFinishLaunching();
    // A launch without URLs or files while this one runs: opens the settings window when no window is
    // visible. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // URLs and files handed to the application, handled one by one in the order given: sign-in
    // callbacks go to whoever waits for them (authCallbackReceived), everything else is opened as an
    // image.
    void open(const QList<QUrl> &urls);
    // What a later launch handed over: its URLs and files, or, with none, a request to reopen.
    void handOver(const QList<QUrl> &urls);
    // A window the user sees as one is showing: an editor, the settings, recent-captures or
    // screen-access window, an alert or a dialog. The tray icon's own window, panels, overlays and
    // windows hidden for reuse are not.
    static bool hasVisibleWindows();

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

    // ---- The services and roads it owns.

    AppSettings &settings() const { return *m_settings; }
    // The configured shortcuts; nothing is registered before the launch sequence routes and registers them.
    HotkeyCenter &hotkeys() const { return *m_hotkeys; }
    // Actions whose hot key could not be registered the last time.
    const QList<HotkeyAction> &failedHotkeys() const { return m_failedHotkeys; }
    // Made on first use and kept for the whole run, as are the other services below whose accessors are
    // not const: a launch shows the tray icon before it makes anything else, and the capture services
    // wait for the first capture.
    // The one way out of every capture and edited picture.
    ExportService &exports();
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
    // The selection overlay of area and window captures.
    OverlayController &overlay();
    // The open capture panels of the whole run.
    CapturePanelCenter &panels();
    // Captures from the hot keys and menus to the panel, editor, clipboard and save folder.
    CaptureRoad &captureRoad();

    // Rebuilds the menu header and re-titles the menu's rows (the screen-access window calls it when its
    // check succeeds); sets the capture rows' key texts from the shortcuts (after every registration).
    void refreshHeader();
    void refreshMenuShortcuts();

    // ---- Launch steps and the events they subscribe to.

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
    // The global hot keys are off while a new shortcut is being recorded.
    void shortcutRecordingChanged(bool recording);

    // ---- Requests of the roads and the menu, each forwarded to the road or window that serves it.

    bool screenCaptureAccess() const override;
    void showPermission() override;
    virtual void openImage(const QUrl &url);
    // Every capture and recording request (hot keys, menu rows).
    void start(HotkeyAction action) override;
    // The menu's "Upload Last Capture" or "Copy Last Upload Link", on the last capture the row showed.
    LastCapture lastCapture() override;
    void uploadLastCapture(const LastCapture &last) override;
    std::shared_ptr<const Uploader> makeUploader() override;
    void openEditor(const QImage &image, double pointScale, const std::optional<CaptureRecord> &record);
    std::function<void(const QString &)> openEditorForCapture(const TakenCapture &capture, EditorUploaded onUploaded,
                                                              bool upload) override;
    void refreshRecentCaptures() override;
    void captureTaken(const QUuid &key, const QImage &image, CaptureRecord::Kind kind, const QDateTime &date) override;
    void captureRecorded(const QUuid &key, const std::optional<CaptureRecord> &record) override;
    // The recording controller: capturing (recording or saving), uploading a finished recording, stop.
    bool recordingIsCapturing() const;
    bool recordingIsUploading() const;
    void stopRecording();
    void openImagePanel() override;
    void openRecent() override;
    // A manual update check that always ends in a notice.
    void checkForUpdates() override;
    void toggleMicrophone() override;
    bool isRecording() const override;
    QWidget *settingsWindow() const override;
    void openSettings() override;

    // ---- What the recording road, the windows and the update checks ask, answered from the services
    // above (each made on first use, so a road made before them reaches them only when it asks).

    std::unique_ptr<CairnpostRecordingUploader> makeRecordingUploader() override;
    void signIn() override;
    void openURL(const QUrl &url) override;
    // The capture road's delivery, as the panels' uploads get.
    QCoro::Task<QString> deliverUpload(const UploadResult &result, const std::optional<QImage> &image,
                                       const std::optional<CaptureRecord> &record) override;
    // A fresh page at every opening, after the desktop's own shortcuts were read again.
    QWidget *makeSettingsContent() override;
    QWidget *makeRecentContent() override;
    // The menu header says whether the screen can be read.
    void permissionGranted() override;
    QRect trayIconArea() const override;

signals:
    // A "lumenframe:" URL arrived; the sign-in in progress takes it.
    void authCallbackReceived(const QUrl &url);

private:
    void observeActivation();
    void observeHotkeySetting();
    // Stops a shortcut being recorded when the settings window loses the keyboard or closes.
    void wireWindows();
    // Carries the recording road's state and failures to the menu and alerts, and the account's
    // sign-in to an upload that waits for it.
    void wireRecording();

    bool m_selfTest = false;
    bool m_inMemoryTokenStore = false;
    bool m_quitting = false;
    UserDefaults &m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<HotkeyCenter> m_hotkeys;
    QList<HotkeyAction> m_failedHotkeys;
    std::unique_ptr<CaptureService> m_capture;
    std::unique_ptr<RecordingRoad> m_recordingRoad;
    std::unique_ptr<CaptureHistoryStore> m_history;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<UrlOpener> m_urlOpener;
    std::unique_ptr<AccountController> m_account;
    std::unique_ptr<AppWindows> m_windows;
    std::unique_ptr<OverlayController> m_overlay;
    std::unique_ptr<CapturePanelCenter> m_panels;
    // After its collaborators: it goes before them.
    std::unique_ptr<CaptureRoad> m_captureRoad;

    std::unique_ptr<StatusMenu> m_statusMenu;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<ShortcutRecorder> m_shortcutRecorder;
    RecentModel *m_recentModel = nullptr;
};

} // namespace lumenframe

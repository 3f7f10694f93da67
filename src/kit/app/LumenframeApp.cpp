// The application object's services and roads, each made on first use, and the program's entry.

#include "app/LumenframeApp.h"

#include "BundleInfo.h"
#include "DesktopUrlOpener.h"
#include "DragFiles.h"
#include "Keychain.h"
#include "RuntimeDirectory.h"
#include "SingleInstance.h"
#include "UserDefaults.h"
#include "WorkInFlight.h"
#include "account/AccountController.h"
#include "app/QuitSequence.h"
#include "app/QuitSignals.h"
#include "auth/OAuth.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"
#include "editor/EditorStatusBar.h"
#include "export/ExportService.h"
#include "keys/HotkeyCenter.h"
#include "panel/CapturePanelCenter.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingRoad.h"
#include "update/UpdateController.h"
#include "windows/AppWindows.h"
#include "windows/ShortcutRecorder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSystemTrayIcon>

#include <cstdio>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcApp, "lumenframe.app")

namespace {

LumenframeApp *sharedApp = nullptr;

} // namespace

LumenframeApp::LumenframeApp(UserDefaults &defaults, const QProcessEnvironment &environment, QObject *parent)
    : QObject(parent), m_selfTest(selfTestRequested(environment)),
      m_inMemoryTokenStore(inMemoryTokenStoreRequested(environment)), m_defaults(defaults),
      m_settings(std::make_unique<AppSettings>(defaults)), m_hotkeys(std::make_unique<HotkeyCenter>()),
      m_urlOpener(std::make_unique<DesktopUrlOpener>())
{
}

LumenframeApp::~LumenframeApp()
{
    // The windows go first: the pages on them still reach the recorder, the account and the settings
    // while they close.
    m_windows.reset();
    // Writes into the history may still wait on the export service's history thread, which outlives us.
    exports().closeHistory(std::move(m_history));
}

LumenframeApp *LumenframeApp::shared() { return sharedApp; }

AccountController &LumenframeApp::account()
{
    if (!m_account) {
        std::shared_ptr<TokenStore> store =
            m_inMemoryTokenStore ? std::make_shared<InMemoryTokenStore>() : makeSessionTokenStore();
        m_account = std::make_unique<AccountController>(
            std::move(store), OAuthClient(OAuthConfig::cairnpost(), network()), network(), m_urlOpener.get());
        connect(this, &LumenframeApp::authCallbackReceived, m_account.get(), &AccountController::receiveCallback);
    }
    return *m_account;
}

QNetworkAccessManager *LumenframeApp::network()
{
    if (!m_network) m_network = std::make_unique<QNetworkAccessManager>();
    return m_network.get();
}

ExportService &LumenframeApp::exports() { return ExportService::shared(); }

CaptureService &LumenframeApp::capture()
{
    if (!m_capture) m_capture = std::make_unique<CaptureService>();
    return *m_capture;
}

RecordingRoad &LumenframeApp::recordingRoad()
{
    if (!m_recordingRoad) m_recordingRoad = std::make_unique<RecordingRoad>(*this, *m_settings, exports());
    return *m_recordingRoad;
}

AppWindows &LumenframeApp::windows()
{
    if (!m_windows) {
        m_windows = std::make_unique<AppWindows>(
            *this, *m_settings, [this] { return m_history.get(); }, exports());
        wireWindows();
    }
    return *m_windows;
}

UpdateController &LumenframeApp::updates()
{
    if (!m_updates) {
        m_updates =
            std::make_unique<UpdateController>(*this, UpdateChecker(network(), UpdateChecker::latestURL()),
                                               UpdatePolicy{86400}, m_defaults, QStringLiteral(LUMENFRAME_VERSION));
    }
    return *m_updates;
}

OverlayController &LumenframeApp::overlay()
{
    if (!m_overlay) m_overlay = std::make_unique<OverlayController>();
    return *m_overlay;
}

CapturePanelCenter &LumenframeApp::panels()
{
    if (!m_panels) m_panels = std::make_unique<CapturePanelCenter>(exports());
    return *m_panels;
}

CaptureRoad &LumenframeApp::captureRoad()
{
    if (!m_captureRoad)
        m_captureRoad = std::make_unique<CaptureRoad>(
            *this, *m_settings, capture(), overlay(), panels(), recordingRoad(), [this] { return m_history.get(); },
            exports());
    return *m_captureRoad;
}

ShortcutRecorder &LumenframeApp::shortcutRecorder()
{
    if (!m_shortcutRecorder) m_shortcutRecorder = std::make_unique<ShortcutRecorder>(*m_settings);
    return *m_shortcutRecorder;
}

bool LumenframeApp::selfTestRequested(const QProcessEnvironment &environment)
{
    return environment.contains(QStringLiteral("LUMENFRAME_SELFTEST")) &&
           environment.value(QStringLiteral("LUMENFRAME_SELFTEST")) == QLatin1String("1");
}

bool LumenframeApp::inMemoryTokenStoreRequested(const QProcessEnvironment &environment)
{
    return environment.contains(QStringLiteral("LUMENFRAME_SELFTEST_KEYCHAIN")) &&
           environment.value(QStringLiteral("LUMENFRAME_SELFTEST_KEYCHAIN")) == QLatin1String("0");
}

QString LumenframeApp::authRedirectScheme() { return OAuthConfig::cairnpost().callbackScheme(); }

bool LumenframeApp::isAuthCallback(const QUrl &url)
{
    return !url.scheme().isEmpty() && url.scheme() == authRedirectScheme();
}

QList<QUrl> LumenframeApp::urlsFromArguments(const QStringList &arguments, const QString &workingDirectory)
{
    QList<QUrl> urls;
    const QDir cwd(workingDirectory);
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(u'-')) continue;
        const QString asPath = cwd.absoluteFilePath(argument);
        // Browsers do not always escape what a callback carries (a space in an error text): a URL is
        // read tolerantly, or it would be taken for a file name and its query shown as a path.
        const QUrl asUrl(argument, QUrl::TolerantMode);
        // A one-letter scheme is no scheme here: "c:x.png" is a file name.
        static const QRegularExpression schemePrefix(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
        const bool hasScheme = asUrl.isValid() && schemePrefix.match(argument).hasMatch();
        if (QFileInfo::exists(asPath) || !hasScheme)
            urls.append(QUrl::fromLocalFile(QDir::cleanPath(asPath)));
        else
            urls.append(asUrl);
    }
    return urls;
}

int LumenframeApp::run(int argc, char **argv)
{
    const auto runtime = userRuntimeDirectory();
    auto instance = runtime ? std::make_unique<SingleInstance>(*runtime) : nullptr;
    const SingleInstance::Role role = instance ? instance->claim() : SingleInstance::Role::unavailable;

    if (role == SingleInstance::Role::secondary) {
        QCoreApplication core(argc, argv);
        const QList<QUrl> urls = urlsFromArguments(core.arguments().mid(1), QDir::currentPath());
        if (instance->forward(urls)) return 0;
        std::fputs("lumenframe: Lumenframe is already running but did not take the request.\n", stderr);
        return 1;
    }

    // The first launch: drag files a crash or a kill left behind go before any new drag.
    if (role == SingleInstance::Role::primary) DragFiles::removeAll();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenframe"));
    QApplication::setApplicationVersion(BundleInfo::version());
    QApplication::setDesktopFileName(QStringLiteral("lumenframe"));
    // Accessory mode: no main window, so closing the last window must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);

    // Every way out (the tray's Quit, Ctrl+Q, a signal, the self-test) asks the event loop to end; the
    // quit sequence keeps it turning until the saves in flight are done: for a signal, for up to the
    // limit. The signals are taken before the launch: one that comes during it quits once the event
    // loop turns, never through the default action.
    QuitSequence quitting(WorkInFlight::shared(), quitWaitLimit);
    QuitSignals quitSignals(quitting);
    quitSignals.keepThroughTheExit();

    sharedApp = new LumenframeApp(UserDefaults::standard());
    sharedApp->follow(quitting);

    if (role == SingleInstance::Role::primary && instance->listen()) {
        QObject::connect(instance.get(), &SingleInstance::received, sharedApp, &LumenframeApp::handOver);
    } else {
        qCWarning(lcApp, "Another launch cannot hand its files to this one: no private runtime folder or socket");
    }

    const QList<QUrl> initial = urlsFromArguments(app.arguments().mid(1), QDir::currentPath());
    // Launching has finished once the application object exists: the launch sequence runs before the event
    // loop's first turn, which would otherwise go to Qt's own start-up events while the tray stays empty.
    sharedApp->applicationDidFinishLaunching();
    if (!initial.isEmpty()) sharedApp->open(initial);
    return quitting.leave(app.exec());
}

void LumenframeApp::follow(QuitSequence &quitting)
{
    connect(&quitting, &QuitSequence::began, this, &LumenframeApp::quitBegan);
    connect(&quitting, &QuitSequence::abandoned, this, &LumenframeApp::quitAbandoned);
    connect(&quitting, &QuitSequence::waiting, this, &LumenframeApp::quitWaiting);
}

void LumenframeApp::quitBegan()
{
    m_quitting = true;
    // The keys go back to the other programs at once; a press already queued finds start() closed.
    m_hotkeys->releaseForQuit();
    if (m_statusMenu) m_statusMenu->quitBegan();
    if (m_recordingRoad) m_recordingRoad->recording().stopForQuit();
}

void LumenframeApp::quitWaiting()
{
    if (m_statusMenu) m_statusMenu->quitWaits();
    for (QWidget *window : QApplication::topLevelWidgets())
        for (EditorStatusBar *line : window->findChildren<EditorStatusBar *>())
            line->showSavingBeforeQuit();
}

void LumenframeApp::quitAbandoned()
{
    if (m_recordingRoad) m_recordingRoad->recording().abandonForQuit();
}

} // namespace lumenframe

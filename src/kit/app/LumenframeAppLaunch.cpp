// The launch sequence, one method per step, and the events its steps subscribe to.

#include "app/LumenframeApp.h"

#include "CaptureSaver.h"
#include "export/ExportService.h"

#include "UrlOpener.h"
#include "account/AccountController.h"
#include "capture/ScreenPermission.h"
#include "editor/EditorWindowController.h"
#include "keys/HotkeyCenter.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingRoad.h"
#include "selftest/SelfTest.h"
#include "theme/FontRegistry.h"
#include "theme/HUDApplicationStyle.h"
#include "update/UpdateController.h"
#include "windows/AppWindows.h"
#include "windows/ShortcutRecorder.h"

#include <QAction>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace lumenframe {

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_LOGGING_CATEGORY(lcHotkeys, "lumenframe.hotkeys")

namespace {

// The self-test runs once the launch has settled.
constexpr int selfTestDelayMs = 1000;
// Captures the history keeps.
constexpr int historyLimit = 60;

} // namespace

void LumenframeApp::applicationDidFinishLaunching()
{
    registerFonts();
    openHistory();
    // What a save killed part-way left in the save folder goes now rather than at the next save there; off
    // the interface thread, since the folder may sit on a slow disk, and ahead of any save into it.
    exports().removeLeftovers(QUrl::fromLocalFile(m_settings->saveFolder()));
    installMainMenu();
    installStatusItem();
    observeRecording();
    routeHotkeys();
    registerHotkeys();
    observeShortcutRecording();
    observeActivation();
    observeHotkeySetting();

    if (m_selfTest) {
        QTimer::singleShot(selfTestDelayMs, this, [this] { selfTest(); });
        return;
    }
    refreshAccount(true);
    startUpdateChecks();
    if (!screenCaptureAccess()) showPermission();
}

void LumenframeApp::registerFonts()
{
    // Nothing shows text before the launch has returned to the event loop, and the font system's set-up
    // (its configuration, the installed faces) takes longer than the rest of the launch: it waits until
    // the tray icon is up. The look of Qt's own surfaces names the bundled face, so it follows the fonts.
    QTimer::singleShot(0, this, [] {
        FontRegistry::registerBundledFonts();
        HUDApplicationStyle::install();
    });
}

void LumenframeApp::openHistory()
{
    try {
        m_history = std::make_unique<CaptureHistoryStore>(CaptureHistoryStore::defaultDirectory(), historyLimit);
    } catch (const FileError &error) {
        // Captures are still delivered without a history; opening is not tried again.
        qCWarning(lcApp, "No capture history this run: %s", error.what());
    }
}

void LumenframeApp::observeActivation()
{
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!gui) return;
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshSystemShortcuts();
    });
}

void LumenframeApp::observeHotkeySetting()
{
    // On a later turn, when the new map is stored; while a shortcut is being recorded the end of the
    // recording registers them instead.
    connect(m_settings.get(), &AppSettings::hotkeysChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!isRecordingShortcut()) registerHotkeys();
        });
    });
}

void LumenframeApp::shortcutRecordingChanged(bool recording)
{
    if (recording)
        unregisterHotkeys();
    else
        registerHotkeys();
}

// Editor windows carry the main menu, whose "Check for Updates…" the windows ask of this object: they
// are made with the launch.
void LumenframeApp::installMainMenu() { windows(); }

void LumenframeApp::installStatusItem()
{
    m_statusMenu = std::make_unique<StatusMenu>(
        *this, *m_settings, [this]() -> AccountController & { return account(); }, *m_urlOpener);
}

void LumenframeApp::observeRecording()
{
    wireRecording();
    recordingRoad().observe();
}

void LumenframeApp::routeHotkeys()
{
    // The centre lives as long as the application object, but a press already posted may arrive
    // while the object is being torn down.
    QPointer<LumenframeApp> self(this);
    m_hotkeys->onTrigger = [self](HotkeyAction action) {
        if (self) self->start(action);
    };
}

void LumenframeApp::registerHotkeys()
{
    // Kept for the shortcut recorder, which marks each failed action in the settings window; there is
    // no alert of its own.
    m_failedHotkeys = m_hotkeys->registerHotkeys(m_settings->hotkeys());
    shortcutRecorder().setRegistrationFailures(QSet<HotkeyAction>(m_failedHotkeys.begin(), m_failedHotkeys.end()));
    for (HotkeyAction action : std::as_const(m_failedHotkeys))
        qCWarning(lcHotkeys, "The shortcut %s for %s could not be registered",
                  qPrintable(m_settings->combo(action).displayString()), qPrintable(action.rawValue()));
    qCInfo(lcHotkeys, "Global shortcuts registered: %d", int(m_hotkeys->registeredActions().size()));
    refreshMenuShortcuts();
}

void LumenframeApp::unregisterHotkeys() { m_hotkeys->unregisterAll(); }

void LumenframeApp::observeShortcutRecording()
{
    QPointer<LumenframeApp> self(this);
    shortcutRecorder().onRecordingChanged = [self](bool recording) {
        if (self) self->shortcutRecordingChanged(recording);
    };
}

bool LumenframeApp::isRecordingShortcut() const
{
    return m_shortcutRecorder && m_shortcutRecorder->recording().has_value();
}

void LumenframeApp::refreshSystemShortcuts() { shortcutRecorder().refreshSystemShortcuts(); }

void LumenframeApp::selfTest()
{
    SelfTest::Sources sources;
    sources.statusItem = [this] { return statusMenu() ? statusMenu()->statusItem() : nullptr; };
    sources.statusMenuRows = [this] {
        QList<SelfTestReport::MenuRow> rows;
        if (!statusMenu()) return rows;
        for (const QAction *item : statusMenu()->menu()->actions()) {
            if (item->isSeparator())
                rows.append({true, {}, {}, 0});
            else
                rows.append({false, StatusMenu::title(item), StatusMenu::keyEquivalent(item),
                             StatusMenu::keyEquivalentModifierMask(item)});
        }
        return rows;
    };
    sources.statusMenuChecksForUpdates = [this] {
        return statusMenu() && statusMenu()->checkForUpdatesItem() &&
               statusMenu()->menu()->actions().contains(statusMenu()->checkForUpdatesItem());
    };
    sources.fillMainMenu = windows().mainMenu();
    sources.makeUploader = [this] { return account().makeUploader(exports()); };
    sources.accountPlan = [this]() -> std::optional<QString> {
        const std::optional<Account> signedIn = account().account();
        if (!signedIn) return std::nullopt;
        return signedIn->planLabel();
    };
    sources.openEditor = [this](const QImage &image, double pointScale) {
        EditorWindowController *editor = windows().openEditor(image, pointScale, std::nullopt);
        return editor ? SelfTest::OpenedEditor{editor->window(), editor->sharedModel()} : SelfTest::OpenedEditor{};
    };
    sources.failedHotkeys = [this] { return m_failedHotkeys; };
    sources.history = [this]() -> const CaptureHistoryStore * { return m_history.get(); };
    sources.isAuthCallback = &LumenframeApp::isAuthCallback;
    auto *test = new SelfTest(*m_settings, std::move(sources), QProcessEnvironment::systemEnvironment(), this);
    test->run();
}

void LumenframeApp::refreshAccount(bool force) { account().refreshAccount(force); }

void LumenframeApp::startUpdateChecks() { updates().start(); }

} // namespace lumenframe

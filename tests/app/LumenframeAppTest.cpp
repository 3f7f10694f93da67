/*
 * Checks how the application object launches, reads its environment, reacts to events and turns
 * arguments into URLs. Most tests build a subclass whose launch steps append their names to a
 * list, call the public entry points by hand and compare that list with the expected order.
 * Derived variants put one real step back where its effect is the point. The fixture gives each
 * test its own settings file in a temporary folder, and the environment is passed in rather than
 * read from the process. Tests that involve timers or queued work let the event loop run before
 * they look again.
 */
#include "app/LumenframeApp.h"

#include "CaptureHistory.h"
#include "UserDefaults.h"
#include "auth/OAuth.h"
#include "editor/EditorModel.h"
#include "preferences/AppSettings.h"
#include "windows/AppWindows.h"

#include "QuitInProcess.h"
#include "TestEnv.h"
#include "Wait.h"

#include "WorkInFlight.h"
#include "editor/EditorStatusBar.h"
#include "theme/HUDLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumenframe;
using lumenframe::test::waitUntil;

namespace {

// Records the launch steps and handlers instead of doing them.
class RecordingApp : public LumenframeApp {
public:
    using LumenframeApp::LumenframeApp;

    // Shared log of the overridden steps, in call order. Tests clear it after launch when only
    // later calls matter.
    QStringList calls;
    // Answer given by screenCaptureAccess(). True by default, so a launch records showPermission
    // only when a test sets this to false first.
    bool permission = true;
    // Answer given by isRecordingShortcut(). Nothing in this class changes it, so a test must keep
    // it in step with its calls to shortcutRecordingChanged().
    bool recordingShortcut = false;
    QList<QUrl> opened;

    void registerFonts() override { calls << "registerFonts"; }
    // Without the base call no history is created, so tests that need history() use HistoryApp
    // instead.
    void openHistory() override { calls << "openHistory"; }
    void installMainMenu() override { calls << "installMainMenu"; }
    void installStatusItem() override { calls << "installStatusItem"; }
    void observeRecording() override { calls << "observeRecording"; }
    void routeHotkeys() override { calls << "routeHotkeys"; }
    void registerHotkeys() override { calls << "registerHotkeys"; }
    void unregisterHotkeys() override { calls << "unregisterHotkeys"; }
    void observeShortcutRecording() override { calls << "observeShortcutRecording"; }
    bool isRecordingShortcut() const override { return recordingShortcut; }
    void refreshSystemShortcuts() override { calls << "refreshSystemShortcuts"; }
    void selfTest() override { calls << "selfTest"; }
    // The two spellings let a test tell a forced refresh from an ordinary one; launch is expected
    // to force it.
    void refreshAccount(bool force) override { calls << (force ? "refreshAccount(force)" : "refreshAccount"); }
    void startUpdateChecks() override { calls << "startUpdateChecks"; }
    // Queries are answered from fields and leave no entry in the log, so expected lists hold
    // actions only.
    bool screenCaptureAccess() const override { return permission; }
    void showPermission() override { calls << "showPermission"; }
    void openSettings() override { calls << "openSettings"; }
    void openImage(const QUrl &url) override
    {
        calls << "openImage";
        opened << url;
    }
};

// The eight steps that both a normal and a self-test launch run first, in this order. Tests append
// what should follow them, so a new or moved launch step has to be reflected here.
const QStringList wiringSteps{"registerFonts",    "openHistory",  "installMainMenu", "installStatusItem",
                              "observeRecording", "routeHotkeys", "registerHotkeys", "observeShortcutRecording"};

// Starts from an empty environment, not the system one, so a variable set on the machine running
// the tests cannot switch a launch into another mode.
QProcessEnvironment environment(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment env;
    for (const auto &[k, v] : values)
        env.insert(QLatin1String(k), QLatin1String(v));
    return env;
}

class LumenframeAppTest : public ::testing::Test {
protected:
    // Declared before defaults, whose path is built from it: members are constructed in this order
    // and destroyed in reverse, so the folder outlives the settings object.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("Lumenframe.json"))};
};

} // namespace

TEST_F(LumenframeAppTest, LaunchRunsEveryStepInOrder)
{
    RecordingApp app(defaults, environment({}));
    // Must be set before the launch, which asks for access while it runs; with access the list
    // would end at startUpdateChecks.
    app.permission = false;
    app.applicationDidFinishLaunching();
    QStringList expected = wiringSteps;
    expected << "refreshAccount(force)"
             << "startUpdateChecks"
             << "showPermission";
    EXPECT_EQ(app.calls, expected);
    EXPECT_FALSE(app.isSelfTest());
    // Subscribing to the hot-key setting registers nothing more on a later turn.
    QTest::qWait(50);
    EXPECT_EQ(app.calls, expected);
}

TEST_F(LumenframeAppTest, ScreenAccessWindowOnlyWithoutAccess)
{
    RecordingApp app(defaults, environment({}));
    app.applicationDidFinishLaunching();
    EXPECT_FALSE(app.calls.contains("showPermission"));
}

TEST_F(LumenframeAppTest, LaunchAsksThePlatformForScreenAccess)
{
    // The real preflight: offscreen there is no X display whose screen could be read.
    class PreflightApp : public RecordingApp {
    public:
        using RecordingApp::RecordingApp;
        // The qualified call skips RecordingApp's canned answer and reaches the real check, while
        // the other steps are still only recorded.
        bool screenCaptureAccess() const override { return LumenframeApp::screenCaptureAccess(); }
    };
    // The expected result holds only on this platform plugin, so the test stops here when run on
    // another one.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    PreflightApp app(defaults, environment({}));
    app.applicationDidFinishLaunching();
    EXPECT_EQ(app.calls.last(), QStringLiteral("showPermission"));
}

// Runs the real history step.
class HistoryApp : public RecordingApp {
public:
    using RecordingApp::RecordingApp;
    // The real step runs first and the name is logged afterwards, so the step order can still be
    // compared with wiringSteps.
    void openHistory() override
    {
        LumenframeApp::openHistory();
        calls << "openHistory";
    }
};

TEST_F(LumenframeAppTest, LaunchOpensTheCaptureHistory)
{
    HistoryApp app(defaults, environment({}));
    // The history exists only once the launch has run its step, so callers must expect null before
    // that.
    EXPECT_EQ(app.history(), nullptr);
    app.applicationDidFinishLaunching();
    ASSERT_NE(app.history(), nullptr);
    EXPECT_EQ(app.history()->directory(), CaptureHistoryStore::defaultDirectory());
    EXPECT_EQ(app.history()->limit(), 60);
    EXPECT_TRUE(QFileInfo(app.history()->directory().toLocalFile()).isDir());
}

TEST_F(LumenframeAppTest, AHistoryFolderThatCannotBeCreatedLeavesTheHistoryAbsent)
{
    // A plain file takes the place of the data folder, so creating a directory beneath it fails
    // whatever the user's permissions are.
    QFile blocker(dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder should be
    blocker.close();
    // The variable belongs to the whole process, so its value is kept and put back straight after
    // the launch, before any check, to spare the tests that follow.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName()));
    HistoryApp app(defaults, environment({}));
    app.applicationDidFinishLaunching();
    qputenv("XDG_DATA_HOME", saved);

    EXPECT_EQ(app.history(), nullptr);
    QStringList expected = wiringSteps;
    // The launch carries on after the failed step. No showPermission follows because permission
    // keeps its default of true.
    expected << "refreshAccount(force)"
             << "startUpdateChecks";
    EXPECT_EQ(app.calls, expected);
}

// What saves killed part-way left in the save folder (a capture's temporary file, a recording's hidden
// copy) is gone after the next launch, without waiting for a capture to be saved there; the user's own
// files stay.
TEST_F(LumenframeAppTest, LaunchClearsWhatKilledSavesLeftInTheSaveFolder)
{
    const QString folder = dir.filePath(QStringLiteral("Saved"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList leftovers{QStringLiteral(".lumenframe-0123456789abcdef.tmp"),
                                QStringLiteral(".Lumenframe Recording 2026-03-05 at 14.07.09.mp4.part"),
                                QStringLiteral(".Lumenframe Recording 2026-03-05 at 14.07.09 2.mp4.part")};
    // Near misses that must survive: finished files with the program's own names, an unrelated
    // file, a hidden .part file without the recording name, and a .tmp file with the right prefix
    // but "notes" where the leftover has hexadecimal digits.
    const QStringList kept{QStringLiteral("Lumenframe Recording 2026-03-05 at 14.07.09.mp4"),
                           QStringLiteral("Lumenframe 2026-03-05 at 14.07.09.png"), QStringLiteral("notes.txt"),
                           QStringLiteral(".notes.mp4.part"), QStringLiteral(".lumenframe-notes.tmp")};
    for (const QString &name : leftovers + kept) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    RecordingApp app(defaults, environment({}));
    // Set before the launch so that the clearing looks in this folder. It happens even though the
    // recorded steps do nothing, so it is not part of any of them.
    app.settings().setSaveFolder(folder);
    app.applicationDidFinishLaunching();

    // Returns the names that still exist, in the order given, so an untouched set compares equal
    // to the list passed in.
    const auto present = [&](const QStringList &names) {
        QStringList found;
        for (const QString &name : names)
            if (QFileInfo::exists(QDir(folder).filePath(name))) found << name;
        return found;
    };
    // Polled because the files may still be there when the launch call returns; on a timeout the
    // message lists the ones left.
    EXPECT_TRUE(waitUntil([&] { return present(leftovers).isEmpty(); })) << present(leftovers).join(u' ').toStdString();
    EXPECT_EQ(present(kept), kept);
}

TEST_F(LumenframeAppTest, SelfTestSkipsAccountUpdatesAndPermissionAndRunsAfterASecond)
{
    RecordingApp app(defaults, environment({{"LUMENFRAME_SELFTEST", "1"}}));
    // Access is denied on purpose: a normal launch would then record showPermission, so its
    // absence shows that the self-test skips it.
    app.permission = false;
    EXPECT_TRUE(app.isSelfTest());
    app.applicationDidFinishLaunching();
    EXPECT_EQ(app.calls, wiringSteps);
    // Half a second in, the self-test must not have started; the next wait allows up to 3000 ms
    // more for it.
    QTest::qWait(500);
    EXPECT_FALSE(app.calls.contains("selfTest"));
    EXPECT_TRUE(waitUntil([&] { return app.calls.contains("selfTest"); }, 3000));
    // Eight wiring steps plus selfTest make nine entries, so nothing else slipped in during the
    // wait.
    EXPECT_EQ(app.calls.size(), wiringSteps.size() + 1);
}

TEST_F(LumenframeAppTest, OnlyTheExactValueOneStartsTheSelfTest)
{
    // The match is exact: no trimming ("1 "), no numeric reading ("01") and no words for true.
    // Each of these gives a normal launch, which startUpdateChecks shows.
    for (const char *value : {"true", "01", "", "1 ", "yes"}) {
        RecordingApp app(defaults, environment({{"LUMENFRAME_SELFTEST", value}}));
        EXPECT_FALSE(app.isSelfTest()) << value;
        app.applicationDidFinishLaunching();
        EXPECT_TRUE(app.calls.contains("startUpdateChecks")) << value;
    }
    EXPECT_TRUE(LumenframeApp::selfTestRequested(environment({{"LUMENFRAME_SELFTEST", "1"}})));
    EXPECT_FALSE(LumenframeApp::selfTestRequested(environment({})));
}

TEST_F(LumenframeAppTest, OnlyTheExactValueZeroKeepsTheSessionInMemory)
{
    // nullopt means the variable is absent, while "" means it is set but empty; neither selects
    // the in-memory store.
    const struct {
        std::optional<const char *> value;
        bool inMemory;
    } cases[] = {{"0", true}, {"false", false}, {"1", false}, {"", false}, {"00", false}, {std::nullopt, false}};
    for (const auto &c : cases) {
        const QProcessEnvironment env =
            c.value ? environment({{"LUMENFRAME_SELFTEST_KEYCHAIN", *c.value}}) : environment({});
        EXPECT_EQ(LumenframeApp::inMemoryTokenStoreRequested(env), c.inMemory) << c.value.value_or("(absent)");
        // The instance must agree with the static check for the same environment.
        EXPECT_EQ(RecordingApp(defaults, env).usesInMemoryTokenStore(), c.inMemory);
    }
}

TEST_F(LumenframeAppTest, HotkeySettingChangesReregisterOnALaterTurn)
{
    RecordingApp app(defaults, environment({}));
    app.applicationDidFinishLaunching();
    app.calls.clear();

    // The setter returns an optional; nullopt is required here so that the test goes on only if
    // the combination was taken.
    ASSERT_EQ(app.settings().setCombo(KeyCombo(0, KeyModifiers(5)), HotkeyAction::captureArea), std::nullopt);
    EXPECT_TRUE(app.calls.isEmpty()); // not in the same turn
    EXPECT_TRUE(waitUntil([&] { return !app.calls.isEmpty(); }, 1000));
    // Gives a second registration time to show up, so the check below proves that one change leads
    // to exactly one call.
    QTest::qWait(50);
    EXPECT_EQ(app.calls, QStringList{"registerHotkeys"});
}

TEST_F(LumenframeAppTest, NoRegistrationWhileAShortcutIsBeingRecorded)
{
    RecordingApp app(defaults, environment({}));
    app.applicationDidFinishLaunching();
    app.calls.clear();

    app.shortcutRecordingChanged(true);
    EXPECT_EQ(app.calls, QStringList{"unregisterHotkeys"});
    // Set by hand because the test calls shortcutRecordingChanged() directly, with no real
    // recorder behind it. The application asks isRecordingShortcut() for the current state.
    app.recordingShortcut = true;
    app.settings().resetHotkeys();
    QTest::qWait(50);
    EXPECT_EQ(app.calls, QStringList{"unregisterHotkeys"});

    // Cleared before the notification, so the application already sees recording as over when it
    // registers again.
    app.recordingShortcut = false;
    app.shortcutRecordingChanged(false);
    EXPECT_EQ(app.calls, (QStringList{"unregisterHotkeys", "registerHotkeys"}));
}

TEST_F(LumenframeAppTest, BecomingActiveRefreshesTheSystemShortcuts)
{
    RecordingApp app(defaults, environment({}));
    app.applicationDidFinishLaunching();
    app.calls.clear();
    // Emitting the signal by hand avoids needing a window to gain focus. The log is read without
    // running the event loop, so the handler has to act within the emit.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(app.calls.isEmpty());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(app.calls, QStringList{"refreshSystemShortcuts"});
}

TEST_F(LumenframeAppTest, OpenedUrlsAreHandledInOrderAndCallbacksAreNotOpened)
{
    RecordingApp app(defaults, environment({}));
    QSignalSpy callbacks(&app, &LumenframeApp::authCallbackReceived);
    const QUrl callback(QStringLiteral("lumenframe://oauth/callback?code=x&state=y"));
    const QUrl png = QUrl::fromLocalFile(QStringLiteral("/tmp/shot.png"));
    const QUrl noScheme(QStringLiteral("shot.png"));

    app.open({});
    EXPECT_TRUE(app.calls.isEmpty());

    app.open({callback});
    EXPECT_TRUE(app.opened.isEmpty());
    ASSERT_EQ(callbacks.count(), 1);
    EXPECT_EQ(callbacks.at(0).at(0).toUrl(), callback);

    // A mixed list is split: the two non-callbacks reach openImage in their given order, even the
    // one without a scheme, and the callback raises the signal count from 1 to 2.
    app.open({png, callback, noScheme});
    EXPECT_EQ(app.opened, (QList<QUrl>{png, noScheme}));
    EXPECT_EQ(callbacks.count(), 2);
}

TEST_F(LumenframeAppTest, ReopenOpensSettingsOnlyWithoutVisibleWindows)
{
    RecordingApp app(defaults, environment({}));
    // The return value is true in both cases; only the settings window depends on the flag.
    EXPECT_TRUE(app.applicationShouldHandleReopen(true));
    EXPECT_TRUE(app.calls.isEmpty());
    EXPECT_TRUE(app.applicationShouldHandleReopen(false));
    EXPECT_EQ(app.calls, QStringList{"openSettings"});
}

TEST_F(LumenframeAppTest, AnEditorAskedForBeforeTheLaunchMadeTheWindowsOpens)
{
    // A panel's Edit, or a capture shown in the editor, may come before the launch step that makes the
    // windows.
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    auto exported = std::make_shared<CaptureExport>();
    exported->date = QDateTime::currentDateTime();
    // Both futures are already finished, so opening the editor has no encoding or handover to wait
    // for.
    exported->encoded = QtFuture::makeReadyFuture(std::optional<QByteArray>());
    exported->handedOver = QtFuture::makeReadyFuture(CaptureExport::Handover{});
    const TakenCapture capture{exported, image, CaptureRecord::Kind::area, 1};
    const std::pair<const char *, std::function<void(LumenframeApp &)>> requests[] = {
        {"openEditor", [&image](LumenframeApp &app) { app.openEditor(image, 1, std::nullopt); }},
        {"openEditorForCapture",
         [&capture](LumenframeApp &app) { EXPECT_TRUE(app.openEditorForCapture(capture, {}, false)); }},
    };
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        // The real class, with applicationDidFinishLaunching() left out on purpose. A new object
        // for each request keeps the editor count at one.
        LumenframeApp app(defaults, environment({}));
        request(app);
        ASSERT_EQ(app.windows().editors().size(), 1);
        EXPECT_EQ(app.windows().editors().first()->model().image().size(), QSize(40, 30));
    }
}

// A Quit that waits for a save says so on every editor's status line, until the save is done.
TEST_F(LumenframeAppTest, AQuitThatWaitsSaysSoOnEveryEditorsStatusLine)
{
    QImage image(480, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    LumenframeApp app(defaults, environment({}));
    app.openEditor(image, 1, std::nullopt);
    app.openEditor(image, 1, std::nullopt);
    // Work in flight keeps the quit waiting until this is reset. The shared pointer lets the timer
    // callback below release it.
    auto save = std::make_shared<WorkInFlight::Hold>(WorkInFlight::shared().hold());
    QStringList shown;
    const test::QuitRun quit = test::quitInProcess(LumenframeApp::quitWaitLimit, [&](QuitSequence &q) {
        // Connects the application to this quit sequence before the quit begins, so that its
        // editors can show the message.
        app.follow(q);
        QObject::connect(&q, &QuitSequence::began, [&] {
            // The delay gives the editors time to react to the start of the quit before their
            // status lines are read.
            QTimer::singleShot(100, [&] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    for (EditorStatusBar *line : window->findChildren<EditorStatusBar *>()) {
                        // Visibility is asked relative to the status line, so it does not depend
                        // on the window being on screen. A hidden label adds an empty string,
                        // which makes a missing message fail the comparison below.
                        shown << (line->flashLabel()->isVisibleTo(line) ? line->flashLabel()->text() : QString());
                        QDir().mkpath(test::outputDir());
                        window->grab().save(test::outputDir() + QStringLiteral("/editor-saving-before-quit.png"));
                    }
                }
                // Released only after the lines were read, since the message lasts only as long as
                // the wait. The quit can then end as finished.
                save->reset();
            });
        });
    });
    EXPECT_EQ(quit.state, QuitSequence::State::finished);
    // Two equal entries, one for each editor opened above.
    EXPECT_EQ(shown, QStringList(2, EditorStatusBar::savingBeforeQuitText()));
}

TEST(LumenframeAppStatic, IsAuthCallback)
{
    // The scheme alone decides. Host and path may be missing, as in "lumenframe:callback", while a
    // longer scheme, or the name appearing as a host or file name, does not count.
    const struct {
        const char *url;
        bool callback;
    } cases[] = {
        {"lumenframe://oauth/callback?code=x&state=y", true},
        {"lumenframe:callback", true},
        {"lumenframes://oauth/callback", false},
        {"https://lumenframe/oauth/callback", false},
        {"file:///tmp/lumenframe.png", false},
        {"oauth/callback", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LumenframeApp::isAuthCallback(QUrl(QLatin1String(c.url))), c.callback) << c.url;
    // Ties the check to the address the sign-in really uses, so changing one without the other
    // fails here.
    EXPECT_TRUE(LumenframeApp::isAuthCallback(OAuthConfig::cairnpost().redirectURI));
}

TEST(LumenframeAppStatic, ArgumentsBecomeUrls)
{
    QTemporaryDir dir;
    // Opening for writing creates the file, and the temporary object closes it at once. Its name
    // reads like a URL with the scheme "odd", so only its existence makes the argument a file.
    QFile(dir.filePath(QStringLiteral("odd:name.png"))).open(QIODevice::WriteOnly);
    const QString cwd = dir.path();
    // Relative paths are resolved against cwd and cleaned: with cwd /tmp/a, "../up/shot.png" gives
    // /tmp/up/shot.png. "c:shot.png" becomes a file although none exists, and in the last callback
    // the malformed escape "%zz" is kept by encoding its percent sign as "%25".
    const struct {
        const char *argument;
        QUrl url; // empty: skipped
    } cases[] = {
        {"lumenframe://oauth/callback?code=x", QUrl(QStringLiteral("lumenframe://oauth/callback?code=x"))},
        {"shot.png", QUrl::fromLocalFile(cwd + QStringLiteral("/shot.png"))},
        {"../up/shot.png", QUrl::fromLocalFile(QDir::cleanPath(cwd + QStringLiteral("/../up/shot.png")))},
        {"/abs/shot.png", QUrl::fromLocalFile(QStringLiteral("/abs/shot.png"))},
        {"file:///abs/shot%20one.png", QUrl::fromLocalFile(QStringLiteral("/abs/shot one.png"))},
        {"odd:name.png", QUrl::fromLocalFile(cwd + QStringLiteral("/odd:name.png"))}, // exists: a file
        {"c:shot.png", QUrl::fromLocalFile(cwd + QStringLiteral("/c:shot.png"))},
        // Characters a browser left unescaped keep a callback a URL, never a file name.
        {"lumenframe://oauth/callback?error_description=Access denied&state=s",
         QUrl(QStringLiteral("lumenframe://oauth/callback?error_description=Access%20denied&state=s"))},
        {"lumenframe://oauth/callback?code=a|b%zz",
         QUrl(QStringLiteral("lumenframe://oauth/callback?code=a%7Cb%25zz"))},
        {"-platform", QUrl()},
        {"", QUrl()},
    };
    for (const auto &c : cases) {
        // The folder is passed in, so the test need not change the working directory of the
        // process.
        const QList<QUrl> urls = LumenframeApp::urlsFromArguments({QLatin1String(c.argument)}, cwd);
        if (c.url.isEmpty()) {
            EXPECT_TRUE(urls.isEmpty()) << c.argument;
        } else {
            // Must stop the test on failure, because first() below needs a list that is not empty.
            ASSERT_EQ(urls.size(), 1) << c.argument;
            EXPECT_EQ(urls.first(), c.url) << c.argument << " -> " << urls.first().toString().toStdString();
        }
    }
}

// The application object's global hot keys on a real X server, with keys typed by xdotool.
#include "app/LumenframeApp.h"

#include "UserDefaults.h"
#include "X11Connection.h"
#include "Xdotool.h"
#include "keys/HotkeyCenter.h"
#include "preferences/AppSettings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using lumenframe::test::xdotool;

using namespace lumenframe;

namespace {

// A launched application whose captures are only counted.
class CountingApp : public LumenframeApp {
public:
    using LumenframeApp::LumenframeApp;
    // Actions in the order their hot keys fired. The override below adds to this list and does not
    // call the base class, so a press takes no capture and a press delivered twice shows as a
    // second entry.
    QList<HotkeyAction> started;
    void start(HotkeyAction action) override { started.append(action); }
};

class AppHotkeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's members, the application object included, are already built at this point;
        // the skip keeps the test body from running.
        if (!platform::x11::connection()) GTEST_SKIP() << "needs an X11 display";
    }

    // Types the keys, then waits long enough for a press (or a second one) to arrive.
    void press(const char *keys)
    {
        // Taken before the keys are typed, so that the wait looks for a new start and not for one
        // left by an earlier press in the same test.
        const qsizetype before = app.started.size();
        xdotool({QStringLiteral("key"), QLatin1String(keys)});
        (void)QTest::qWaitFor([&] { return app.started.size() > before; }, 2000);
        // When no start is expected, the wait above runs its full two seconds and its result is
        // dropped, so the caller's own check of the list decides.
        QTest::qWait(300);
    }

    // The order of these members matters: defaults takes its path from dir and app takes defaults.
    // They are destroyed in reverse, so the directory goes last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("Lumenframe.json"))};
    CountingApp app{defaults, QProcessEnvironment()};
};

} // namespace

TEST_F(AppHotkeysTest, LaunchRegistersTheDefaultsAndRoutesPressesToStart)
{
    app.applicationDidFinishLaunching();
    EXPECT_TRUE(app.failedHotkeys().isEmpty());
    EXPECT_EQ(app.hotkeys().registeredActions().size(), qsizetype(HotkeyAction::allCases.size()));

    press("ctrl+alt+4");
    // Comparing the whole list checks the action and the count together: one press gives exactly
    // one start.
    EXPECT_EQ(app.started, QList<HotkeyAction>{HotkeyAction::captureArea});
}

TEST_F(AppHotkeysTest, ChangingTheSettingRegistersAgain)
{
    app.applicationDidFinishLaunching();
    // 28 is the 8 key.
    const KeyCombo eight(28, KeyModifiers::option | KeyModifiers::command);
    // A returned value would be the reason for a refusal, so an empty one means that the
    // combination was accepted.
    ASSERT_FALSE(app.settings().setCombo(eight, HotkeyAction::captureArea).has_value());
    // The new map is registered on a later turn.
    QTest::qWait(50);
    EXPECT_EQ(app.hotkeys().registeredActions().size(), qsizetype(HotkeyAction::allCases.size()));

    // The former combination is tried first, while the list is still empty, so that a registration
    // left over from the old map would show.
    press("ctrl+alt+4");
    EXPECT_TRUE(app.started.isEmpty());
    press("ctrl+alt+8");
    EXPECT_EQ(app.started, QList<HotkeyAction>{HotkeyAction::captureArea});
    EXPECT_TRUE(app.failedHotkeys().isEmpty());
}

TEST_F(AppHotkeysTest, RecordingAShortcutTurnsTheHotKeysOff)
{
    app.applicationDidFinishLaunching();
    app.shortcutRecordingChanged(true);
    // Checked with no turn of the event loop in between: the keys are released within the call
    // itself.
    EXPECT_TRUE(app.hotkeys().registeredActions().isEmpty());
    press("ctrl+alt+4");
    EXPECT_TRUE(app.started.isEmpty());

    app.shortcutRecordingChanged(false);
    press("ctrl+alt+4");
    EXPECT_EQ(app.started, QList<HotkeyAction>{HotkeyAction::captureArea});
}

TEST_F(AppHotkeysTest, ACombinationHeldElsewhereIsKeptAsAFailure)
{
    // Another client takes Ctrl+Alt+5 (⌥⌘5, Capture Window) first.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> held(xcb_connect(nullptr, nullptr), xcb_disconnect);
    // The server drops a client's grabs when its connection closes, so this connection has to stay
    // open until the end of the test.
    xcb_connection_t *other = held.get();
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    platform::x11::Reply<xcb_keycode_t> five(xcb_key_symbols_get_keycode(symbols, '5'));
    xcb_key_symbols_free(symbols);
    ASSERT_TRUE(five);
    // The check waits for the server's answer, so a null error means that the grab is in place
    // before the application asks for the same key.
    platform::x11::Reply<xcb_generic_error_t> error(xcb_request_check(
        other, xcb_grab_key_checked(other, 1, platform::x11::root(other), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                    five.get()[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    ASSERT_FALSE(error);

    app.applicationDidFinishLaunching();
    EXPECT_EQ(app.failedHotkeys(), QList<HotkeyAction>{HotkeyAction::captureWindow});
    press("ctrl+alt+4");
    EXPECT_EQ(app.started, QList<HotkeyAction>{HotkeyAction::captureArea});
}

TEST_F(AppHotkeysTest, OnceTheQuitBeginsTheKeysDoNothingAndGoBackToOtherPrograms)
{
    app.applicationDidFinishLaunching();
    ASSERT_EQ(app.hotkeys().registeredActions().size(), qsizetype(HotkeyAction::allCases.size()));
    app.quitBegan();
    EXPECT_TRUE(app.hotkeys().registeredActions().isEmpty());
    press("ctrl+alt+4");
    EXPECT_TRUE(app.started.isEmpty()) << "a hot key started a capture during the quit";
    // Nothing takes them again while the quit waits: not the end of a shortcut being recorded.
    app.shortcutRecordingChanged(false);
    // In the recording test the same call brings the keys back; after quitBegan() it must not.
    EXPECT_TRUE(app.hotkeys().registeredActions().isEmpty());
    press("ctrl+alt+4");
    EXPECT_TRUE(app.started.isEmpty());
}

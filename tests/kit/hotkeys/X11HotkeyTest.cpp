// Global hot keys and the key trap against a real X server, with keys typed by xdotool; the same tests
// run with and without a window manager, under the suite name HOTKEY_SUITE.
#include "keys/HotkeyCenter.h"
#include "keys/KeyTrap.h"

#include "X11Connection.h"
#include "Xdotool.h"

#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using lumenframe::test::xdotool;

using namespace lumenframe;

namespace {

// Raw X masks for the rival client's own grab, which bypasses HotkeyCenter and its mapping.
constexpr quint16 xControl = XCB_MOD_MASK_CONTROL;
constexpr quint16 xAlt = XCB_MOD_MASK_1;

// Collects what the center triggers in fired, so a test can type keys and compare the whole list.
// Triggers arrive while the event loop runs, which is why expectFired() waits instead of checking
// at once.
class HotkeyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test body from running, so the tests below may use
        // the connection without checking it.
        if (!platform::x11::connection()) GTEST_SKIP() << "needs an X11 display";
        center.onTrigger = [this](HotkeyAction a) { fired.append(a); };
    }


    // Waits for `count` triggers, then a little longer so that an extra one would show.
    void expectFired(const QList<HotkeyAction> &expected)
    {
        (void)QTest::qWaitFor([&] { return fired.size() >= expected.size(); }, 3000);
        // With an empty expected list the wait above ends at once, as 0 >= 0, so these 300 ms are
        // the whole time in which an unwanted trigger can show.
        QTest::qWait(300);
        EXPECT_EQ(fired, expected);
        // Emptied so that the next call in the same test counts from zero.
        fired.clear();
    }

    // Whether NumLock (or CapsLock) is on now.
    static bool lockOn(quint16 mask)
    {
        xcb_connection_t *c = platform::x11::connection();
        // The reply to a pointer query also carries the current modifier state, locks included, so
        // no key event has to reach this client.
        platform::x11::Reply<xcb_query_pointer_reply_t> p(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, platform::x11::root(c)), nullptr));
        return p && (p->mask & mask);
    }

    HotkeyCenter center;
    QList<HotkeyAction> fired;
};

// The name is a macro set by the build, which lets the same tests be compiled under different
// suite names.
class HOTKEY_SUITE : public HotkeyFixture {};

TEST_F(HOTKEY_SUITE, CtrlAlt4FiresCaptureAreaExactlyOnce)
{
    // The returned list names the actions that could not be registered, so empty means full
    // success.
    ASSERT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
    xdotool({"key", "ctrl+alt+4"});
    expectFired({HotkeyAction::captureArea});
    xdotool({"key", "ctrl+alt+3"});
    expectFired({HotkeyAction::captureScreen});
    // Ctrl+4 alone is not ⌥⌘4.
    xdotool({"key", "ctrl+4"});
    expectFired({});
}

TEST_F(HOTKEY_SUITE, ShortcutFiresWhileOurOwnWindowHasFocus)
{
    ASSERT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
    QWidget own;
    own.setGeometry(100, 100, 300, 200);
    own.show();
    own.activateWindow();
    // Keys typed before the window is active would not test the focused case at all.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&own));
    xdotool({"key", "ctrl+alt+4"});
    expectFired({HotkeyAction::captureArea});
    // The release went to the grab as well, so the next press counts again.
    xdotool({"key", "ctrl+alt+4"});
    expectFired({HotkeyAction::captureArea});

    int presses = 0, releases = 0;
    // The first list holds press actions and the second release actions. Key 49 answers to the
    // space typed below.
    KeyTrap trap({{49, [&] { ++presses; }}}, {{49, [&] { ++releases; }}});
    // The second round shows that the first release was seen, since a key still thought to be held
    // would not count as pressed again.
    for (int round = 1; round <= 2; ++round) {
        xdotool({"key", "space"});
        // The release follows the press, so once it has arrived the press count can be checked
        // without another wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return releases == round; }, 3000));
        EXPECT_EQ(presses, round);
    }
}

TEST_F(HOTKEY_SUITE, LockKeysDoNotStopAShortcut)
{
    ASSERT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
    struct Lock {
        const char *key;
        quint16 mask;
    };
    for (const Lock &lock : {Lock{"Num_Lock", XCB_MOD_MASK_2}, Lock{"Caps_Lock", XCB_MOD_MASK_LOCK}}) {
        SCOPED_TRACE(lock.key);
        xdotool({"key", lock.key});
        // Waits for the server to report the lock, otherwise the shortcut could be typed while it
        // is still off and prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lockOn(lock.mask); }, 2000));
        xdotool({"key", "ctrl+alt+4"});
        expectFired({HotkeyAction::captureArea});
        // Lock state lives in the server and outlasts the test, so it is switched back before the
        // next lock or test.
        xdotool({"key", lock.key});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !lockOn(lock.mask); }, 2000));
    }
}

TEST_F(HOTKEY_SUITE, CombinationHeldByAnotherProgramFailsOnlyThatAction)
{
    // Another client takes Ctrl+Alt+5 (⌥⌘5, Capture Window) first.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    // xcb_connect() does not return null on failure, so the error state has to be asked for.
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    // The keysym of a digit equals its character code, so '5' can be passed directly. The result
    // is a list of keycodes, of which the first is grabbed.
    platform::x11::Reply<xcb_keycode_t> five(xcb_key_symbols_get_keycode(symbols, '5'));
    xcb_key_symbols_free(symbols);
    ASSERT_TRUE(five);
    // The checked request waits for the server's answer, so the rival grab is in place before the
    // center registers. No error object means that it succeeded.
    platform::x11::Reply<xcb_generic_error_t> error(
        xcb_request_check(other, xcb_grab_key_checked(other, 1, platform::x11::root(other), xControl | xAlt,
                                                      five.get()[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    ASSERT_FALSE(error);

    EXPECT_EQ(center.registerHotkeys(defaultHotkeyMap()), QList<HotkeyAction>{HotkeyAction::captureWindow});
    // One of the five default actions failed, and the other four must stay registered and working.
    EXPECT_EQ(center.registeredActions().size(), 4);
    xdotool({"key", "ctrl+alt+4"});
    expectFired({HotkeyAction::captureArea});
    // The server drops a client's grabs when its connection closes, so no explicit ungrab is
    // needed.
    xcb_disconnect(other);

    // Once the other program lets go, registering again takes it.
    EXPECT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
}

TEST_F(HOTKEY_SUITE, SharedCombinationFailsTheLaterAction)
{
    HotkeyMap combos = defaultHotkeyMap();
    // Both actions now ask for Ctrl+Alt+4. Capture area keeps it and record area is reported as
    // failed.
    combos[HotkeyAction::recordArea] = combos[HotkeyAction::captureArea];
    EXPECT_EQ(center.registerHotkeys(combos), QList<HotkeyAction>{HotkeyAction::recordArea});
    xdotool({"key", "ctrl+alt+4"});
    expectFired({HotkeyAction::captureArea});
}

TEST_F(HOTKEY_SUITE, MissingActionIsNeitherRegisteredNorAFailure)
{
    HotkeyMap combos = defaultHotkeyMap();
    combos.erase(HotkeyAction::captureScreen);
    EXPECT_TRUE(center.registerHotkeys(combos).isEmpty());
    // Five defaults less the erased one leaves four, and the erased action does not appear in the
    // failure list.
    EXPECT_EQ(center.registeredActions().size(), 4);
    xdotool({"key", "ctrl+alt+3"});
    expectFired({});
}

TEST_F(HOTKEY_SUITE, RegisteringTwiceLeavesOneRegistrationPerAction)
{
    ASSERT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
    // The second call must neither report the center's own earlier grabs as conflicts nor leave
    // them in place to trigger twice.
    ASSERT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
    xdotool({"key", "ctrl+alt+6"});
    expectFired({HotkeyAction::recordArea});
}

TEST_F(HOTKEY_SUITE, NothingFiresAfterUnregisterAll)
{
    ASSERT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
    center.unregisterAll();
    xdotool({"key", "ctrl+alt+4"});
    expectFired({});
}

TEST_F(HOTKEY_SUITE, HeldSpaceInATrapGivesOnePressAndOneRelease)
{
    int presses = 0, releases = 0, escapes = 0;
    KeyTrap trap({{49, [&] { ++presses; }}, {53, [&] { ++escapes; }}}, {{49, [&] { ++releases; }}});
    // Key 49 is in both lists but counts as one registration, and 53 is the other.
    ASSERT_EQ(trap.registrationCount(), 2);

    // Long enough for the server's auto-repeat to start (it waits 660 ms, then repeats 25 times a second).
    xdotool({"keydown", "space", "sleep", "1.5", "keyup", "space"});
    (void)QTest::qWaitFor([&] { return releases >= 1; }, 3000);
    QTest::qWait(200);
    // Holding for 1.5 s leaves about 840 ms of repeating, roughly 21 repeats at 25 a second. X
    // reports repeats as further key events, and the trap must not pass them on as presses or
    // releases.
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);

    // Escape has no release action.
    xdotool({"key", "Escape"});
    (void)QTest::qWaitFor([&] { return escapes >= 1; }, 3000);
    QTest::qWait(200);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(HOTKEY_SUITE, TrapAndCentreEachAnswerOnlyTheirOwnKeys)
{
    ASSERT_TRUE(center.registerHotkeys(defaultHotkeyMap()).isEmpty());
    int escapes = 0;
    KeyTrap trap({{53, [&] { ++escapes; }}});
    xdotool({"key", "Escape"});
    xdotool({"key", "ctrl+alt+5"});
    // The list must hold the capture alone, so the Escape typed first did not reach the center.
    expectFired({HotkeyAction::captureWindow});
    // Needs no wait of its own, because expectFired() has already run the event loop past the
    // earlier Escape.
    EXPECT_EQ(escapes, 1);
}

// Whether another client can take Escape now, i.e. no trap holds it.
bool escapeIsFree()
{
    // A separate connection is essential: the server refuses a grab held by another client, but
    // not one repeated by the same client.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    platform::x11::Reply<xcb_keycode_t> escape(xcb_key_symbols_get_keycode(symbols, 0xff1b));
    xcb_key_symbols_free(symbols);
    platform::x11::Reply<xcb_generic_error_t> error(
        xcb_request_check(other, xcb_grab_key_checked(other, 1, platform::x11::root(other), 0, escape.get()[0],
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    // Closing the connection also gives up the trial grab, so the probe does not keep Escape for
    // itself.
    xcb_disconnect(other);
    return !error;
}

TEST_F(HOTKEY_SUITE, TrapLetsItsKeysGoWhenInvalidatedOrDestroyed)
{
    int escapes = 0;
    {
        KeyTrap trap({{53, [&] { ++escapes; }}});
        ASSERT_EQ(trap.registrationCount(), 1);
        EXPECT_FALSE(escapeIsFree());
        trap.invalidate();
        // A second call must be harmless.
        trap.invalidate();
        EXPECT_EQ(trap.registrationCount(), 0);
        // The trap object still exists here, so it is invalidate() and not the destructor that
        // released the key.
        EXPECT_TRUE(escapeIsFree());
        xdotool({"key", "Escape"});
        QTest::qWait(300);
        EXPECT_EQ(escapes, 0);
    }
    {
        // This trap is never invalidated, so the check after the block tests the destructor alone.
        KeyTrap trap({{53, [&] { ++escapes; }}});
        EXPECT_FALSE(escapeIsFree());
    }
    EXPECT_TRUE(escapeIsFree());
}

TEST_F(HOTKEY_SUITE, TrapActionMayInvalidateItsOwnTrap)
{
    int escapes = 0;
    // Declared before it is filled so that the action can capture it by reference. The pointer is
    // set by the time a key can arrive.
    std::unique_ptr<KeyTrap> trap;
    trap = std::make_unique<KeyTrap>(QList<KeyTrap::Key>{{53, [&] {
                                                              ++escapes;
                                                              // Runs while the trap is still delivering this very
                                                              // key, so the trap has to cope with losing its
                                                              // registrations in the middle of a call. The object
                                                              // itself lives on until the test ends.
                                                              trap->invalidate();
                                                          }}});
    xdotool({"key", "Escape"});
    (void)QTest::qWaitFor([&] { return escapes >= 1; }, 3000);
    EXPECT_EQ(trap->registrationCount(), 0);
    EXPECT_TRUE(escapeIsFree());
}

} // namespace

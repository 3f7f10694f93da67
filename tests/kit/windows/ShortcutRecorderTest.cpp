// Recording new shortcuts: validation, the click guard, proposals held back by macOS's screenshot
// shortcuts, and the key monitor on real Qt events.
#include "LoginItem.h"
#include "UserDefaults.h"
#include "preferences/AppSettings.h"
#include "windows/KeyboardSettings.h"
#include "windows/LocalKeyEventMonitor.h"
#include "windows/ShortcutRecorder.h"

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
namespace SSS = lumenframe::SystemScreenshotShortcuts;

namespace {

// Flags are joined by OR-ing raw values. On this desktop the real monitor reports Ctrl+Alt as this
// pair, so command stands for Ctrl and option for Alt.
constexpr KeyModifiers cmdOpt{KeyModifiers::command.rawValue | KeyModifiers::option.rawValue};
constexpr KeyModifiers cmdShift{KeyModifiers::command.rawValue | KeyModifiers::shift.rawValue};
// A key code, not a Qt key: the real monitor reports Qt::Key_8 as 28, which the last monitor test
// checks.
constexpr quint16 key8 = 28;

// Stands in for the real key monitor. It keeps the handlers the recorder passes to start(), so a
// test can play a key press or mouse press by calling them directly, with no window or event loop.
class FakeMonitor : public KeyEventMonitoring {
public:
    bool active = false;
    // Empty until start() runs; calling an empty std::function throws, so a test must begin a
    // recording before it plays a key.
    KeyHandler onKey;
    std::function<void()> onMouseDown;
    int starts = 0;

    bool isActive() const override { return active; }
    void start(KeyHandler key, std::function<void()> mouse) override
    {
        active = true;
        ++starts;
        onKey = std::move(key);
        onMouseDown = std::move(mouse);
    }
    // Only the flag changes. The handlers stay stored and callable, so tests check `active` to see
    // that the recorder let go of the keyboard.
    void stop() override { active = false; }
};

class Recorder : public ::testing::Test {
protected:
    // make() runs in the constructor body, after every member is initialised, because it hands out
    // settings and lambdas that read the clock and the screenshot map.
    Recorder() : defaults(dir.filePath(QStringLiteral("d.json"))), settings(defaults) { make(); }

    // Builds a recorder on the same settings with a new monitor. Tests that fill `screenshots`
    // call it again, so that the recorder under test is created with that map in place. `changes`
    // is not cleared here.
    void make()
    {
        auto fake = std::make_unique<FakeMonitor>();
        // The pointer has to be taken before the move: the recorder then owns the monitor, and the
        // pointer is good only until that recorder is replaced.
        monitor = fake.get();
        recorder = std::make_unique<ShortcutRecorder>(
            settings, std::move(fake), [this] { return clock; }, [this] { return screenshots; });
        recorder->onRecordingChanged = [this](bool on) { changes << on; };
    }

    // The macOS screenshot shortcuts switched on at their defaults (⇧⌘3, ⇧⌘4, ⇧⌘5, ...).
    static SSS::EnabledMap macOSDefaults() { return SSS::enabled(std::optional<QVariantMap>()); }

    // Declared before the objects that use its path, so it is created first and removed last.
    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    FakeMonitor *monitor = nullptr;
    std::unique_ptr<ShortcutRecorder> recorder;
    // A fixed time that moves only when a test advances it, so the guard's limits can be checked
    // to the millisecond without waiting.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Empty unless a test fills it, so by default no combination is held back.
    SSS::EnabledMap screenshots;
    QList<bool> changes;
};

TEST_F(Recorder, AnAcceptedCombinationIsStoredAndEndsTheRecording)
{
    recorder->toggle(HotkeyAction::captureArea);
    EXPECT_EQ(recorder->recording(), HotkeyAction::captureArea);
    EXPECT_TRUE(monitor->active);
    monitor->onKey(key8, cmdOpt);
    EXPECT_EQ(settings.combo(HotkeyAction::captureArea), KeyCombo(key8, cmdOpt));
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(monitor->active);
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

// The first case has only shift, the second has good modifiers but an unusable key code, and the
// third clashes with the default of another row. A refusal leaves the recording on, so one start()
// serves all three.
TEST_F(Recorder, RejectedCombinationsShowWhyAndKeepRecording)
{
    const struct {
        KeyCombo combo;
        const char *message;
    } cases[] = {
        {KeyCombo(21, KeyModifiers::shift), "Use ⌘, ⌥ or ⌃ with a key"},
        {KeyCombo(0xFFFF, cmdOpt), "Use ⌘, ⌥ or ⌃ with a key"},
        {KeyCombo(23, cmdOpt), "Already used for Capture Window"},
    };
    recorder->start(HotkeyAction::captureArea);
    for (const auto &c : cases) {
        // Asks the settings directly, before the key is played, to show that the recorder passes
        // on the same wording as the validation.
        const std::optional<QString> problem = settings.problem(c.combo, HotkeyAction::captureArea);
        monitor->onKey(c.combo.keyCode, c.combo.modifiers);
        EXPECT_EQ(recorder->recording(), HotkeyAction::captureArea) << c.message;
        EXPECT_EQ(recorder->errors().at(HotkeyAction::captureArea), QString::fromUtf8(c.message));
        EXPECT_EQ(problem, QString::fromUtf8(c.message));
    }
    EXPECT_EQ(settings.combo(HotkeyAction::captureArea), HotkeyAction(HotkeyAction::captureArea).defaultCombo());
    EXPECT_EQ(changes, QList<bool>{true});
}

TEST_F(Recorder, EscapeKeepsTheOldShortcutAndClearsTheRefusal)
{
    recorder->start(HotkeyAction::captureScreen);
    monitor->onKey(20, KeyModifiers::shift);
    ASSERT_EQ(recorder->errors().count(HotkeyAction::captureScreen), 1u);
    // Escape cancels even with modifiers that would make another key acceptable.
    monitor->onKey(KeyCodes::escape, cmdOpt);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(changes, (QList<bool>{true, false}));
    EXPECT_EQ(recorder->errors().count(HotkeyAction::captureScreen), 0u);
    EXPECT_EQ(settings.combo(HotkeyAction::captureScreen), HotkeyAction(HotkeyAction::captureScreen).defaultCombo());
}

// Moving straight from one row to another adds nothing to `changes`. A click does: the mouse press
// adds false, then the button's toggle adds true, since the guard covers only the row that was
// stopped.
TEST_F(Recorder, SwitchingRowsKeepsTheHotKeysOffAndAClickStopsFirst)
{
    recorder->start(HotkeyAction::captureArea);
    recorder->start(HotkeyAction::recordArea);
    EXPECT_EQ(changes, QList<bool>{true}) << "a direct switch makes no calls";

    // A click on another row's button: the mouse press stops, the button's action starts.
    monitor->onMouseDown();
    recorder->toggle(HotkeyAction::captureWindow);
    EXPECT_EQ(recorder->recording(), HotkeyAction::captureWindow);
    EXPECT_EQ(changes, (QList<bool>{true, false, true}));
}

// A mouse press stops the recording before the button under it acts, so that button's toggle would
// start it again. At 599 ms after the press the toggle is ignored; at 600 ms it starts a
// recording.
TEST_F(Recorder, TheClickGuardIgnoresTheStoppingRowsOwnButtonForSixTenthsOfASecond)
{
    const struct {
        qint64 heldMs;
        bool restarts;
    } cases[] = {{100, false}, {599, false}, {600, true}, {2000, true}};
    for (const auto &c : cases) {
        recorder->start(HotkeyAction::captureArea);
        monitor->onMouseDown();
        EXPECT_FALSE(recorder->recording());
        clock = clock.addMSecs(c.heldMs);
        recorder->toggle(HotkeyAction::captureArea);
        EXPECT_EQ(recorder->recording().has_value(), c.restarts) << c.heldMs;
        // Brings both outcomes to the same idle state. The clock stands still from here, so the
        // next toggle shows that the guard is used up by one toggle, not only by time.
        recorder->stopRecording();
        // A later click on the same button, the guard spent, starts again.
        recorder->toggle(HotkeyAction::captureArea);
        EXPECT_EQ(recorder->recording(), HotkeyAction::captureArea);
        recorder->toggle(HotkeyAction::captureArea);
        EXPECT_FALSE(recorder->recording()) << "a click on the recording row stops it";
    }
}

TEST_F(Recorder, CombinationsMacOSOwnsWaitUntilItLetsGo)
{
    screenshots = macOSDefaults();
    make();
    recorder->start(HotkeyAction::captureArea);
    monitor->onKey(21, cmdShift);
    ASSERT_TRUE(recorder->pending());
    EXPECT_EQ(recorder->pending()->blocked, QList<KeyCombo>{KeyCombo(21, cmdShift)});
    EXPECT_EQ(recorder->pending()->message(),
              QStringLiteral("The desktop uses Ctrl+Shift+4 for its own screenshots. Turn it off in its keyboard "
                             "settings, or Lumenframe won't receive it."));
    EXPECT_EQ(settings.combo(HotkeyAction::captureArea), HotkeyAction(HotkeyAction::captureArea).defaultCombo());

    // With the map unchanged the proposal stays pending. Once the map is empty, the same call
    // stores it without another key press.
    recorder->refreshSystemShortcuts();
    EXPECT_TRUE(recorder->pending()) << "still held";
    screenshots.clear();
    recorder->refreshSystemShortcuts();
    EXPECT_FALSE(recorder->pending());
    EXPECT_EQ(settings.combo(HotkeyAction::captureArea), KeyCombo(21, cmdShift));
}

TEST_F(Recorder, ThePresetsAndThePendingNotice)
{
    screenshots = macOSDefaults();
    make();
    recorder->start(HotkeyAction::captureArea);
    monitor->onKey(21, KeyModifiers::shift);
    // Applying a preset ends the running recording and clears the refusal left by the shift-only
    // key.
    recorder->apply(HotkeyPreset::macOS);
    EXPECT_FALSE(recorder->recording());
    EXPECT_TRUE(recorder->errors().empty());
    ASSERT_TRUE(recorder->pending());
    EXPECT_EQ(recorder->pending()->message(),
              QStringLiteral("The desktop uses Ctrl+Shift+4, Ctrl+Shift+5 and Ctrl+Shift+3 for its own screenshots. "
                             "Turn them off in its keyboard settings, or Lumenframe won't receive them."));
    // Dismissing drops the whole preset, not just the blocked combinations, so the settings still
    // equal the defaults.
    recorder->dismissPending();
    EXPECT_FALSE(recorder->pending());
    EXPECT_EQ(settings.hotkeys(), HotkeyPreset(HotkeyPreset::lumenframe).combos());

    recorder->apply(HotkeyPreset::macOS);
    // Acknowledging stores the proposal although the desktop still holds those combinations.
    recorder->acknowledge();
    EXPECT_EQ(settings.hotkeys(), HotkeyPreset(HotkeyPreset::macOS).combos());
    recorder->resetToDefaults();
    EXPECT_EQ(settings.hotkeys(), HotkeyPreset(HotkeyPreset::lumenframe).combos());

    recorder->apply(HotkeyPreset::macOS);
    recorder->settingsClosed();
    EXPECT_FALSE(recorder->pending());
}

TEST_F(Recorder, MessagesWordTwoBlockedCombinations)
{
    PendingShortcuts two{{}, {KeyCombo(21, cmdShift), KeyCombo(23, cmdShift)}};
    EXPECT_TRUE(two.message().startsWith(
        QStringLiteral("The desktop uses Ctrl+Shift+4 and Ctrl+Shift+5 for its own screenshots. Turn them")));
}

TEST_F(Recorder, WarningsPutMacOSFirst)
{
    screenshots = macOSDefaults();
    make();
    // Written straight to the settings, so the blocked combination is stored without becoming a
    // pending proposal.
    settings.setCombos({{HotkeyAction::captureArea, KeyCombo(21, cmdShift)}});
    // captureArea is both blocked and failed, and the desktop's message wins; recordArea has only
    // failed; captureWindow is neither and gets no warning.
    recorder->setRegistrationFailures({HotkeyAction::captureArea, HotkeyAction::recordArea});
    EXPECT_EQ(recorder->warning(HotkeyAction::captureArea), QStringLiteral("The desktop is using this shortcut"));
    EXPECT_EQ(recorder->warning(HotkeyAction::recordArea), QStringLiteral("Another app already uses this"));
    EXPECT_EQ(recorder->warning(HotkeyAction::captureWindow), std::nullopt);
}

TEST_F(Recorder, ClosingTheSettingsStopsTheRecording)
{
    recorder->start(HotkeyAction::recordScreen);
    recorder->settingsClosed();
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(monitor->active);
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

// The real monitor on Qt's own events: keys are swallowed (also a menu shortcut), clicks pass.
TEST(LocalKeyEventMonitor, SwallowsKeysAndShortcutsAndPassesClicks)
{
    QLineEdit field;
    QAction action(&field);
    // The same combination as the first key press below, so `fired` staying at 0 shows that the
    // monitor takes the key before the shortcut does.
    action.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+8")));
    field.addAction(&action);
    int fired = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++fired; });
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));

    LocalKeyEventMonitor monitor;
    QList<std::pair<quint16, KeyModifiers>> keys;
    int clicks = 0;
    monitor.start([&](quint16 code, KeyModifiers mods) { keys.append({code, mods}); }, [&] { ++clicks; });
    QTest::keyClick(field.windowHandle(), Qt::Key_8, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(field.windowHandle(), Qt::Key_A);
    // A modifier pressed alone is not reported, which is why two keys are expected after three key
    // clicks.
    QTest::keyClick(field.windowHandle(), Qt::Key_Control);
    QTest::mouseClick(field.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(field.text().isEmpty()) << "keys are swallowed";
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0].first, key8);
    EXPECT_EQ(keys[0].second, cmdOpt);
    // Code 0 is the A key, so zero must not be read as "no key".
    EXPECT_EQ(keys[1].first, 0);
    EXPECT_EQ(clicks, 1);

    // After stop() keys reach the field again and the handler is no longer called.
    monitor.stop();
    QTest::keyClick(field.windowHandle(), Qt::Key_B);
    EXPECT_EQ(field.text(), QStringLiteral("b"));
    EXPECT_EQ(keys.size(), 2);
}

// The callback returns false for the first tool and true for the second, so open() must go on
// after a failure and end at the first success, in the order of tools().
TEST(KeyboardSettings, StartsTheFirstToolThatStarts)
{
    QStringList tried;
    KeyboardSettings::open([&](const KeyboardSettings::Tool &tool) {
        tried << tool.program;
        return tried.size() == 2;
    });
    ASSERT_EQ(tried.size(), 2);
    EXPECT_EQ(tried[0], KeyboardSettings::tools()[0].program);
    EXPECT_EQ(tried[1], KeyboardSettings::tools()[1].program);
}

} // namespace

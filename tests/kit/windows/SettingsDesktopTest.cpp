// The settings window of the running application, opened from the tray and driven with the pointer and
// the keyboard (xdotool) on a desktop with a window manager: a switch written to the settings file, a
// new capture shortcut that fires while the old one no longer does, a combination another program
// holds, a chosen save folder that takes the next capture, and signing in and out against the service
// stand-in with the session in gnome-keyring. Each section is written to build/test-output as the
// user sees it.
#include "DesktopApp.h"

#include "Keychain.h"
#include "X11Connection.h"
#include "X11TestWindow.h"
#include "capture/OverlayController.h"
#include "keys/HotkeyCenter.h"
#include "preferences/AppSettings.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDToggleStyle.h"
#include "windows/settings/AccountRow.h"
#include "windows/settings/HotkeyRecorder.h"
#include "windows/settings/RowLabel.h"
#include "windows/settings/SettingsView.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace lumenframe;
using namespace lumenframe::test;
using State = AccountController::State;

namespace {

class SettingsDesktop : public DesktopApp {
protected:
    // Settings… from the tray menu; the page once its window is in front.
    SettingsView *openSettingsFromTheTray()
    {
        chooseRow(QStringLiteral("Settings…"));
        QWidget *window = nullptr;
        const bool shown = waitUntil([&] {
            window = application->settingsWindow();
            return window && window->isVisible() && QTest::qWaitForWindowExposed(window, 50);
        });
        EXPECT_TRUE(shown) << "no settings window";
        if (!shown) return nullptr;
        if (!waitUntil([&] { return QApplication::activeWindow() == window; }, 2000))
            clickAt(window->mapToGlobal(QPoint(window->width() / 2, 20)));
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << "not in front";
        return window->findChild<SettingsView *>();
    }

    // Scrolls the widget into view and clicks its middle.
    void press(SettingsView *page, QWidget *widget)
    {
        page->scrollArea()->ensureWidgetVisible(widget, 0, 40);
        QTest::qWait(100);
        clickAt(widget->mapToGlobal(widget->rect().center()));
    }

    // The settings window on screen, frame and all, with the section scrolled into view.
    void shoot(SettingsView *page, int section, const QString &name)
    {
        page->scrollArea()->verticalScrollBar()->setValue(page->sections().at(section)->y() - 22);
        // The hover and switch animations settle.
        QTest::qWait(400);
        const QRect frame = page->window()->frameGeometry();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                .toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/settings-e2e-") + name + QStringLiteral(".png")));
    }

    QJsonObject storedSettings() const
    {
        QFile file(settingsFile);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The stored "hotkeys" value: JSON kept as data.
    QJsonObject storedHotkeys() const
    {
        const QString data =
            storedSettings().value(QStringLiteral("hotkeys")).toObject().value(QStringLiteral("$data")).toString();
        return QJsonDocument::fromJson(QByteArray::fromBase64(data.toLatin1())).object();
    }

    HotkeyRecorder *row(SettingsView *page, HotkeyAction action)
    {
        for (HotkeyRecorder *r : page->shortcutRows())
            if (r->action() == action) return r;
        return nullptr;
    }

    // Clicks the row's key caps and types the combination, as xdotool names it.
    void recordShortcut(SettingsView *page, HotkeyAction action, const QString &keys, const QString &picture = {})
    {
        HotkeyRecorder *shortcut = row(page, action);
        ASSERT_TRUE(shortcut);
        press(page, shortcut->button());
        ASSERT_TRUE(waitUntil([&] { return shortcut->isRecording(); })) << "the row did not start recording";
        if (!picture.isEmpty()) shoot(page, 0, picture);
        xdotool({QStringLiteral("key"), keys});
        ASSERT_TRUE(waitUntil([&] { return !shortcut->isRecording(); })) << "the combination was not recorded";
    }

    // Presses a combination and tells whether the selection overlay came up within `ms`; the overlay is
    // sent away with Escape.
    bool overlayAfter(const QString &keys, int ms)
    {
        xdotool({QStringLiteral("key"), keys});
        const bool shown = waitUntil([&] { return application->overlay().isActive(); }, ms);
        if (shown) {
            QTest::qWait(200);
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            EXPECT_TRUE(
                waitUntil([&] { return !application->overlay().isActive() && !application->captureRoad().isBusy(); }));
        }
        return shown;
    }
};

// The application with a screen access the test decides.
class AppWithScreenAccess : public LumenframeApp {
public:
    using LumenframeApp::LumenframeApp;
    bool screenCaptureAccess() const override { return granted; }
    bool granted = true;
};

class SettingsDesktopWithScreenAccess : public SettingsDesktop {
protected:
    std::unique_ptr<LumenframeApp> makeApp(UserDefaults &settings) override
    {
        return std::make_unique<AppWithScreenAccess>(settings);
    }
    AppWithScreenAccess &app() { return static_cast<AppWithScreenAccess &>(*application); }

    // The screen-recording row's detail on the page.
    static QString screenAccessText(SettingsView *page)
    {
        for (RowLabel *label : page->findChildren<RowLabel *>())
            if (label->title() == QStringLiteral("Screen recording")) return label->detail();
        return {};
    }
};

// Another program's global shortcut on the display, held while it lives.
class OtherProgramsShortcut {
public:
    // Ctrl+Alt and the key with this character.
    explicit OtherProgramsShortcut(char key) : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection)) return;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        platform::x11::Reply<xcb_keycode_t> code(xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(key)));
        xcb_key_symbols_free(symbols);
        if (!code) return;
        platform::x11::Reply<xcb_generic_error_t> error(
            xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 1, platform::x11::root(m_connection),
                                                                 XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, code.get()[0],
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        m_held = !error;
    }
    ~OtherProgramsShortcut() { xcb_disconnect(m_connection); }
    OtherProgramsShortcut(const OtherProgramsShortcut &) = delete;
    OtherProgramsShortcut &operator=(const OtherProgramsShortcut &) = delete;

    bool held() const { return m_held; }
    // Whether the other program got a press of its shortcut since the last call.
    bool pressed()
    {
        bool any = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) any = true;
            free(event);
        }
        return any;
    }

private:
    xcb_connection_t *m_connection;
    bool m_held = false;
};

TEST_F(SettingsDesktop, TheSoundSwitchAndANewCaptureShortcut)
{
    SettingsView *page = openSettingsFromTheTray();
    ASSERT_TRUE(page);
    shoot(page, 0, QStringLiteral("opened"));

    // "Play capture sound" off: written to the settings file at once.
    HUDToggleBody *sound = page->toggle(QStringLiteral("Play capture sound"));
    ASSERT_TRUE(sound);
    ASSERT_TRUE(sound->isChecked());
    press(page, sound);
    ASSERT_TRUE(waitUntil([&] { return storedSettings().contains(QStringLiteral("playSound")); }));
    EXPECT_EQ(storedSettings().value(QStringLiteral("playSound")), QJsonValue(false));
    EXPECT_FALSE(sound->isChecked());
    EXPECT_FALSE(application->settings().playSound());

    // Capture Area becomes ⌥⌘8 (Ctrl+Alt+8), typed while its row records.
    recordShortcut(page, HotkeyAction::captureArea, QStringLiteral("ctrl+alt+8"), QStringLiteral("recording"));
    ASSERT_TRUE(waitUntil([&] { return storedHotkeys().contains(QStringLiteral("captureArea")); }));
    EXPECT_EQ(storedHotkeys().value(QStringLiteral("captureArea")),
              QJsonObject({{QStringLiteral("keyCode"), 28}, {QStringLiteral("modifiers"), 3}}));
    EXPECT_EQ(application->settings().combo(HotkeyAction::captureArea).displayString(), QStringLiteral("⌥⌘8"));
    EXPECT_EQ(row(page, HotkeyAction::captureArea)->button()->accessibleName(),
              QStringLiteral("Capture Area shortcut Ctrl+Alt+8"));
    EXPECT_EQ(row(page, HotkeyAction::captureArea)->chipMessage(), std::nullopt);
    // Registered again with the new combination: the tray menu's row shows it after each registration.
    ASSERT_TRUE(waitUntil([&] { return menuRows(menu()).contains(QStringLiteral("Capture Area | Ctrl+Alt+8")); }));
    EXPECT_EQ(application->hotkeys().registeredActions().size(), 5);
    shoot(page, 0, QStringLiteral("shortcuts"));

    // The new combination starts an area capture; the old one no longer does.
    EXPECT_FALSE(overlayAfter(QStringLiteral("ctrl+alt+4"), 1500)) << "⌥⌘4 still captures";
    EXPECT_TRUE(overlayAfter(QStringLiteral("ctrl+alt+8"), 5000)) << "⌥⌘8 does not capture";
    EXPECT_TRUE(storedSettings().value(QStringLiteral("playSound")) == QJsonValue(false));

    // The page opened again shows what is stored.
    page->window()->close();
    page = openSettingsFromTheTray();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->toggle(QStringLiteral("Play capture sound"))->isChecked());
    EXPECT_EQ(row(page, HotkeyAction::captureArea)->button()->accessibleName(),
              QStringLiteral("Capture Area shortcut Ctrl+Alt+8"));
    shoot(page, 1, QStringLiteral("after-capture"));
    shoot(page, 3, QStringLiteral("system"));
}

TEST_F(SettingsDesktop, ACombinationAnotherProgramHoldsIsMarkedOnItsRow)
{
    OtherProgramsShortcut other('9');
    ASSERT_TRUE(other.held());
    SettingsView *page = openSettingsFromTheTray();
    ASSERT_TRUE(page);

    // Recording takes the keyboard: the press reaches the row, not the program that holds it.
    recordShortcut(page, HotkeyAction::captureWindow, QStringLiteral("ctrl+alt+9"));
    EXPECT_FALSE(other.pressed()) << "the other program got the press";
    ASSERT_TRUE(waitUntil([&] { return storedHotkeys().contains(QStringLiteral("captureWindow")); }));
    EXPECT_EQ(application->settings().combo(HotkeyAction::captureWindow).displayString(), QStringLiteral("⌥⌘9"));
    HotkeyRecorder *window = row(page, HotkeyAction::captureWindow);
    ASSERT_TRUE(waitUntil([&] { return window->chipMessage().has_value(); }));
    EXPECT_EQ(window->chipMessage(), QStringLiteral("Another app already uses this"));
    EXPECT_EQ(application->failedHotkeys(), QList<HotkeyAction>{HotkeyAction::captureWindow});
    for (const HotkeyAction action : {HotkeyAction::captureArea, HotkeyAction::captureScreen})
        EXPECT_EQ(row(page, action)->chipMessage(), std::nullopt);
    shoot(page, 0, QStringLiteral("shortcut-taken"));

    // Out of the recording the keyboard is free again: the other program gets its shortcut.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+9")});
    EXPECT_TRUE(waitUntil([&] { return other.pressed(); }, 3000));

    // Restoring the defaults takes the mark away with the combination.
    press(page, page->button(QStringLiteral("Restore Lumenframe defaults")));
    ASSERT_TRUE(waitUntil([&] { return !window->chipMessage().has_value(); }));
    EXPECT_EQ(application->settings().combo(HotkeyAction::captureWindow).displayString(), QStringLiteral("⌥⌘5"));
}

TEST_F(SettingsDesktop, ClickingAnotherProgramEndsARecordingAndFreesTheKeyboard)
{
    OtherProgramsShortcut other('9');
    ASSERT_TRUE(other.held());
    xcb_connection_t *elsewhere = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(elsewhere));
    X11TestWindow window(elsewhere, QRect(40, 700, 300, 250), "Gallery", 1);
    ASSERT_TRUE(window.waitUntilShown(true));
    SettingsView *page = openSettingsFromTheTray();
    ASSERT_TRUE(page);
    HotkeyRecorder *screen = row(page, HotkeyAction::captureScreen);
    press(page, screen->button());
    ASSERT_TRUE(waitUntil([&] { return screen->isRecording(); }));

    // The other program's window takes the focus: the recording ends and the keyboard is free again.
    const QPoint inside = window.rootPosition() + QPoint(150, 125);
    clickAt(inside);
    EXPECT_TRUE(waitUntil([&] { return !screen->isRecording(); })) << "still recording in the background";
    EXPECT_EQ(application->settings().combo(HotkeyAction::captureScreen).displayString(), QStringLiteral("⌥⌘3"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+9")});
    EXPECT_TRUE(waitUntil([&] { return other.pressed(); }, 3000)) << "the keyboard is still held";
    window.destroy();
    xcb_disconnect(elsewhere);
}

TEST_F(SettingsDesktop, TheNextCaptureLandsInTheChosenFolder)
{
    QTemporaryDir place;
    const QString chosen = place.filePath(QStringLiteral("Team Shots"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    SettingsView *page = openSettingsFromTheTray();
    ASSERT_TRUE(page);

    press(page, page->button(QStringLiteral("Choose…")));
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = page->window()->findChild<QFileDialog *>();
        return dialog && dialog->isVisible() && QApplication::activeWindow() == dialog;
    })) << "no folder chooser";
    // The save folder is not made yet: the chooser starts in the nearest folder that is.
    ASSERT_FALSE(QFileInfo::exists(application->settings().saveFolder()));
    const QString pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    EXPECT_EQ(dialog->directory().absolutePath(), QFileInfo::exists(pictures) ? pictures : QDir::homePath());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    // Typed as a user does, into the field with the focus, and read back: on a busy desktop another
    // window may take the focus for a moment, the keys that fell meanwhile go elsewhere and the dialog
    // writes its list's selection into the field it no longer sees focused. The user then sees the
    // field wrong and types it again, whole (Ctrl+A, the path).
    bool typed = false;
    for (int attempt = 0; attempt < 4 && !typed; ++attempt) {
        if (!waitUntil([&] { return QApplication::activeWindow() == dialog && name->hasFocus(); }, 2000))
            clickAt(name->mapToGlobal(name->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == dialog && name->hasFocus(); }))
            << "the folder field never took the keyboard";
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        ASSERT_TRUE(waitUntil([&] { return name->text().isEmpty() || name->selectedText() == name->text(); }));
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), chosen});
        typed = waitUntil([&] { return name->text() == chosen; }, 3000);
    }
    ASSERT_TRUE(typed) << name->text().toStdString();
    QPushButton *use = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(use);
    EXPECT_EQ(use->text(), QStringLiteral("Use Folder"));
    QTest::qWait(300);
    const QRect frame = dialog->frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(outputDir() + QStringLiteral("/settings-e2e-choose-folder.png")));
    // The first click may only close the completion list over the dialog.
    const QPointer<QFileDialog> open(dialog);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!open || !open->isVisible()) return true;
            clickAt(use->mapToGlobal(use->rect().center()));
            return waitUntil([&] { return !open || !open->isVisible(); }, 1000);
        },
        5000, 10))
        << "the chooser did not close";

    ASSERT_TRUE(waitUntil([&] { return storedSettings().value(QStringLiteral("saveFolder")).toString() == chosen; }))
        << storedSettings().value(QStringLiteral("saveFolder")).toString().toStdString();
    EXPECT_EQ(page->saveFolderLabel()->detail(), chosen) << "outside the home folder: the whole path";
    shoot(page, 1, QStringLiteral("folder"));

    // The next capture (the whole screen, ⌥⌘3) is saved there.
    const QString before = application->settings().saveFolder();
    EXPECT_EQ(before, chosen);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
    ASSERT_TRUE(
        waitUntil([&] { return !QDir(chosen).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty(); }, 10000))
        << "no capture in the chosen folder";
    const QStringList saved = QDir(chosen).entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().startsWith(QStringLiteral("Lumenframe "))) << saved.first().toStdString();
    EXPECT_EQ(QImage(QDir(chosen).filePath(saved.first())).size(), QGuiApplication::primaryScreen()->size());
}

TEST_F(SettingsDesktop, AButtonScrolledFromUnderAStillPointerLosesItsHoverBrackets)
{
    SettingsView *page = openSettingsFromTheTray();
    ASSERT_TRUE(page);
    HUDButtonBody *defaults = nullptr;
    for (HUDButtonBody *button : page->findChildren<HUDButtonBody *>())
        if (button->text() == QStringLiteral("Restore Lumenframe defaults")) defaults = button;
    ASSERT_TRUE(defaults);
    page->scrollArea()->ensureWidgetVisible(defaults, 0, 120);
    QTest::qWait(100);
    const QPoint centre = defaults->mapToGlobal(defaults->frameRect().center().toPoint());
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    ASSERT_TRUE(waitUntil([&] { return defaults->isHovered(); })) << "the pointer never hovered the button";

    // The wheel, with the pointer left where it is.
    QScrollBar *bar = page->scrollArea()->verticalScrollBar();
    const int before = bar->value();
    const QString wheel = before < bar->maximum() ? QStringLiteral("5") : QStringLiteral("4");
    xdotool({"click", "--repeat", "2", wheel});
    ASSERT_TRUE(waitUntil([&] { return bar->value() != before; })) << "the page did not scroll";
    QTest::qWait(100);
    ASSERT_EQ(QCursor::pos(), centre);
    ASSERT_FALSE(defaults->frameRect().contains(defaults->mapFromGlobal(centre))) << "scrolled too little";
    EXPECT_TRUE(waitUntil([&] { return !defaults->isHovered(); })) << "the brackets stayed after the scroll";
    QTest::qWait(400);
    const QRect frame = page->window()->frameGeometry();
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/settings-e2e-scrolled-under-still-pointer.png")));
}

TEST_F(SettingsDesktop, SignInAndOutFromTheCairnpostSection)
{
    SettingsView *page = openSettingsFromTheTray();
    ASSERT_TRUE(page);
    AccountRow *account = page->findChild<AccountRow *>();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->texts().value(0), QStringLiteral("Not signed in"));
    shoot(page, 2, QStringLiteral("cairnpost-signed-out"));

    press(page, account->button());
    ASSERT_TRUE(waitUntil([&] { return application->account().state().kind == State::Kind::signedIn; }, 20000))
        << "message: " << application->account().message().value_or("none").toStdString();
    EXPECT_TRUE(test::await(makeSessionTokenStore()->load()).has_value()) << "kept in the keyring";
    ASSERT_TRUE(waitUntil([&] {
        return account->texts().value(1) == StandIn::freeEmail() + QStringLiteral(" · uploads go to your account");
    })) << account->texts().join(" | ").toStdString();
    ASSERT_TRUE(account->button());
    EXPECT_EQ(account->button()->text(), QStringLiteral("Sign out"));
    shoot(page, 2, QStringLiteral("cairnpost-signed-in"));

    press(page, account->button());
    ASSERT_TRUE(waitUntil([&] { return application->account().state() == State::signedOut(); }));
    ASSERT_TRUE(waitUntil([&] { return standIn.requests("POST", "/api/oauth/revoke").size() == 1; }));
    EXPECT_FALSE(test::await(makeSessionTokenStore()->load()).has_value()) << "gone from the keyring";
    ASSERT_TRUE(waitUntil([&] { return account->texts().value(0) == QStringLiteral("Not signed in"); }));
    EXPECT_EQ(account->button()->text(), QStringLiteral("Sign in"));
    shoot(page, 2, QStringLiteral("cairnpost-after-sign-out"));
}

TEST_F(SettingsDesktop, OnceTheBrowserIsDoneTheAccountRowSaysWhatItWaitsFor)
{
    // The service answers the code's exchange slowly: the keyring comes after it, and both come after
    // the browser. While the exchange runs, the row says it waits for Cairnpost, not for the keyring.
    ASSERT_EQ(standIn.control("POST", "/faults", R"({"method": "POST", "path": "/oauth/token", "delayMs": 3000})"),
              200);
    SettingsView *page = openSettingsFromTheTray();
    ASSERT_TRUE(page);
    AccountRow *account = page->findChild<AccountRow *>();
    ASSERT_TRUE(account);
    press(page, account->button());
    ASSERT_TRUE(waitUntil([&] { return application->account().isFinishingSignIn(); }, 20000))
        << "the browser never came back; message: " << application->account().message().value_or("none").toStdString();
    EXPECT_EQ(account->texts(), (QStringList{QStringLiteral("Finishing sign-in…"),
                                             QStringLiteral("Getting your account from Cairnpost")}));
    shoot(page, 2, QStringLiteral("cairnpost-finishing"));
    ASSERT_TRUE(waitUntil([&] { return application->account().state().kind == State::Kind::signedIn; }, 20000))
        << "message: " << application->account().message().value_or("none").toStdString();
    EXPECT_TRUE(waitUntil([&] { return account->texts().value(0) != QStringLiteral("Finishing sign-in…"); }));
}

// "Sign In to Cairnpost…" opens the settings at the account: the row says what the sign-in does, and the
// message it ends with shows under it, without the user scrolling to find them.
TEST_F(SettingsDesktop, SigningInFromTheTrayKeepsTheAccountRowAndItsMessageInView)
{
    ASSERT_EQ(
        standIn.control(
            "POST", "/faults",
            R"({"path":"/oauth/token","status":503,"body":{"error":"Nope \u202Eevil\u202C \u2067x\u2069"},"count":1})"),
        200);
    chooseRow(QStringLiteral("Sign In to Cairnpost…"));
    SettingsView *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget *window = application->settingsWindow();
        page = window && window->isVisible() ? window->findChild<SettingsView *>() : nullptr;
        return page != nullptr;
    })) << "no settings window";
    const auto inView = [&](QWidget *widget) {
        QWidget *viewport = page->scrollArea()->viewport();
        return widget && widget->isVisible() &&
               viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint()), widget->size()));
    };
    const auto windowShot = [&](const QString &name) {
        QTest::qWait(300);
        const QRect frame = page->window()->frameGeometry();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                .toImage();
        EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/settings-e2e-") + name + QStringLiteral(".png")));
    };
    AccountRow *row = page->findChild<AccountRow *>();
    ASSERT_TRUE(row);
    EXPECT_TRUE(waitUntil([&] { return application->account().state().kind == State::Kind::signingIn && inView(row); }))
        << "the account row is out of view while signing in";
    windowShot(QStringLiteral("sign-in-from-tray-waiting"));

    ASSERT_TRUE(waitUntil([&] { return application->account().message().has_value(); }, 20000))
        << "the sign-in never ended";
    // The service's words are shown without the controls that would turn "evil" into "live".
    const QString message = QStringLiteral("Cairnpost sign-in failed (HTTP 503, Nope evil x)");
    QLabel *messageLabel = nullptr;
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->text() == message) messageLabel = label;
    ASSERT_TRUE(messageLabel) << application->account().message()->toStdString();
    EXPECT_TRUE(waitUntil([&] { return inView(row) && inView(messageLabel); }))
        << "the message is out of view: " << message.toStdString();
    windowShot(QStringLiteral("sign-in-from-tray-message"));
}

TEST_F(SettingsDesktopWithScreenAccess, EachOpeningShowsTheAccountAndScreenAccessOfThatMoment)
{
    QPointer<SettingsView> first = openSettingsFromTheTray();
    ASSERT_TRUE(first);
    EXPECT_EQ(screenAccessText(first), QStringLiteral("Allowed"));
    AccountRow *account = first->findChild<AccountRow *>();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->texts().value(0), QStringLiteral("Not signed in"));
    shoot(first, 3, QStringLiteral("fresh-first-opening"));
    first->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !application->settingsWindow()->isVisible(); }));

    // Behind the closed window: the screen access goes and the user signs in from the menu's side.
    app().granted = false;
    application->account().signIn();
    ASSERT_TRUE(waitUntil([&] { return application->account().state().kind == State::Kind::signedIn; }, 20000))
        << "message: " << application->account().message().value_or("none").toStdString();

    SettingsView *second = openSettingsFromTheTray();
    ASSERT_TRUE(second);
    EXPECT_TRUE(!first || first != second) << "the page of the first opening was shown again";
    EXPECT_EQ(screenAccessText(second), QStringLiteral("Needed to capture — start Lumenframe as a trusted X client"));
    account = second->findChild<AccountRow *>();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->texts().value(1), AccountRow::uploadsLine(StandIn::freeEmail()))
        << account->texts().join(" | ").toStdString();
    shoot(second, 2, QStringLiteral("fresh-second-opening-account"));
    shoot(second, 3, QStringLiteral("fresh-second-opening-system"));
}

} // namespace

// The settings page without a display: what each control shows and writes, the account row per
// state, the shortcut rows and the notice, and a picture of each section.
#include "LoginItem.h"
#include "SystemScreenshotShortcuts.h"
#include "UserDefaults.h"
#include "account/AccountController.h"
#include "menu/MenuHeaderView.h"
#include "network/Cairnpost.h"
#include "preferences/AppSettings.h"
#include "theme/HUDLabel.h"
#include "theme/HUDSegmented.h"
#include "theme/HUDTextLine.h"
#include "theme/HUDToggleStyle.h"
#include "theme/ToolTips.h"
#include "windows/AppWindows.h"
#include "windows/KeyEventMonitoring.h"
#include "windows/ShortcutRecorder.h"
#include "windows/settings/AccountRow.h"
#include "windows/settings/HotkeyRecorder.h"
#include "windows/settings/RowLabel.h"
#include "windows/settings/SettingsView.h"
#include "windows/settings/ShortcutAcknowledgement.h"

#include "TestEnv.h"
#include "Wait.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
using lumenframe::test::waitUntil;

namespace {

// Stands in for the key monitor without listening to anything: start() drops both the handler and
// the callback and only raises the flag. No key press therefore reaches the recorder by itself; a
// test feeds keys with recorder->handleKey().
class QuietMonitor : public KeyEventMonitoring {
public:
    bool active = false;
    bool isActive() const override { return active; }
    void start(KeyHandler, std::function<void()>) override { active = true; }
    void stop() override { active = false; }
};

// A login item whose answers a test sets beforehand. Registering moves the status to
// afterRegister, so a system that wants approval first is played by setting that field before the
// switch is clicked. Both calls return nullopt, whatever status they leave.
class FakeLoginItem : public LoginItem {
public:
    Status current = Status::notRegistered;
    // What registering leads to, not what it is now: `current` takes this value only inside
    // registerItem().
    Status afterRegister = Status::enabled;
    Status status() const override { return current; }
    std::optional<QString> registerItem() override
    {
        current = afterRegister;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override
    {
        current = Status::notRegistered;
        return std::nullopt;
    }
};

// A missing address and an empty one are different input: std::nullopt gives no address at all,
// while QString() is an address of no characters. The account row words its second line
// differently for the two, so callers must not swap them.
Account adaAccount(std::optional<QString> email, std::optional<QString> plan = QStringLiteral("pro"))
{
    Account a;
    a.sub = QStringLiteral("u-1");
    a.email = std::move(email);
    a.name = QStringLiteral("Ada Lovelace");
    a.plan = std::move(plan);
    return a;
}

// An account whose name and address hold overrides and isolates: "evil" would read "live".
Account bidiAccount()
{
    Account a = adaAccount(QStringLiteral("\u2067ada@\u202Dexample.com\u202C\u2069"));
    a.name = QStringLiteral("Ada \u202Eevil\u202C\u200F");
    return a;
}

// Gives each test its own settings file in a temporary folder, so every switch starts at its
// default. The settings, account and recorder are shared by the pages a test builds; the pages
// refer to them and must go first, which they do as locals of the test body.
class Settings : public ::testing::Test {
protected:
    Settings()
        : defaults(dir.filePath(QStringLiteral("Lumenframe.json"))), settings(defaults, login),
          account(AccountController::State::signedOut())
    {
        makeRecorder();
    }

    // Replaces the recorder, destroying the previous one. A page is built on a reference to the
    // recorder, so this may only be called before page(). The lambda reads `screenshots` each time
    // it is asked, not once here.
    void makeRecorder()
    {
        recorder = std::make_unique<ShortcutRecorder>(settings, std::make_unique<QuietMonitor>(),
                                                      QDateTime::currentDateTimeUtc, [this] { return screenshots; });
    }

    // Builds a page that is sized but not shown; tests that need real geometry or show and hide
    // events call show() themselves. `permission` is the screen access the page reports in its
    // "Screen recording" row.
    std::unique_ptr<SettingsView> page(bool permission = true)
    {
        auto view = std::make_unique<SettingsView>(settings, account, *recorder, permission);
        view->resize(640, 820);
        return view;
    }

    // Reads the settings back from disk rather than from memory, so a test sees what was really
    // stored. If the file can't be opened the object is empty, a looked-up value is undefined, and
    // a comparison with true or false fails.
    QJsonObject file() const
    {
        // The settings' own thread writes the file; what is asked of it so far is there once it has.
        defaults.waitForWrites();
        QFile f(defaults.filePath());
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // A picture of one section, as the page shows it.
    static void snapshot(SettingsView &view, int section, const QString &name)
    {
        // Scrolling to a section needs laid-out positions, which the page has once it is shown. It
        // stays shown afterwards, so later pictures of the same page start from the previous
        // scroll position.
        view.show();
        QWidget *s = view.sections().at(section);
        view.scrollArea()->ensureWidgetVisible(s, 0, 0);
        // Lets the event loop run so that pending layout and paint work is done before the page is
        // grabbed.
        QTest::qWait(50);
        view.grab().save(test::outputDir() + QStringLiteral("/settings-%1.png").arg(name));
    }

    // Declaration order matters from here on: the settings are built from the folder's file and
    // the login item, and the recorder from the settings. Destruction runs the other way, so the
    // recorder goes before what it refers to.
    QTemporaryDir dir;
    UserDefaults defaults;
    FakeLoginItem login;
    AppSettings settings;
    AccountController account;
    // The desktop's own screenshot shortcuts as the recorder sees them; empty unless a test fills
    // it.
    SystemScreenshotShortcuts::EnabledMap screenshots;
    std::unique_ptr<ShortcutRecorder> recorder;
};

// Checks both directions: a click must reach the file, and a change in the store must reach the
// switch.
TEST_F(Settings, SwitchesWriteTheirKeysAtOnce)
{
    auto view = page();
    const struct {
        const char *title;
        const char *key;
        bool initially;
    } cases[] = {
        {"Open the editor", "showEditorAfterCapture", false},
        {"Play capture sound", "playSound", true},
        {"Save every capture to the folder", "saveEveryCapture", true},
        {"Upload after capture", "uploadAfterCapture", false},
        {"Upload recordings automatically", "uploadRecordings", false},
    };
    // Titles are looked up exactly as the page shows them. "Play capture sound", for example,
    // starts on, so one click must leave playSound false in the file; "Open the editor" starts off
    // and must leave true.
    for (const auto &c : cases) {
        HUDToggleBody *toggle = view->toggle(QString::fromUtf8(c.title));
        ASSERT_TRUE(toggle) << c.title;
        EXPECT_EQ(toggle->isChecked(), c.initially) << c.title;
        toggle->click();
        EXPECT_EQ(file().value(QString::fromUtf8(c.key)), QJsonValue(!c.initially)) << c.title;
    }
    // The loop left the sound off, so turning it on in the store is a real change that the open
    // page has to pick up without being rebuilt.
    settings.setPlaySound(true);
    EXPECT_TRUE(view->toggle(QStringLiteral("Play capture sound"))->isChecked()) << "the switch follows the store";
    // A title the page doesn't have gives null, not some other switch.
    EXPECT_EQ(view->toggle(QStringLiteral("Record microphone")), nullptr);
}

TEST(RowLabels, TheDetailTakesTheRoomBesideItAndWrapsOnlyWhenThereIsNone)
{
    // In a switch's row, as the page lays them out.
    const QString detail = QStringLiteral("Off: copy the image and show a small panel with Edit and Upload");
    for (const int width : {560, 300}) {
        SCOPED_TRACE(width);
        // The label alone would not show the problem: the width its detail gets depends on the
        // switch beside it, so it is laid out inside a real row.
        auto *label = new RowLabel(QStringLiteral("Open the editor"), detail);
        HUDToggleBody row(label);
        // A widget outside a layout is not asked for its height at a given width, so the test does
        // it; otherwise a wrapped detail could be cut by the row itself.
        row.resize(width, row.heightForWidth(width));
        row.show();
        // Runs the layouts now instead of waiting for the event loop, the outer one first: the
        // label must have its final width before its own lines are placed.
        row.layout()->activate();
        label->layout()->activate();
        // Relies on the detail being the label's last QLabel child; the text check below catches a
        // change in that order.
        auto *detailLine = label->findChildren<QLabel *>().last();
        ASSERT_EQ(detailLine->text(), detail);
        const int lineHeight = QFontMetrics(detailLine->font()).lineSpacing();
        // The 80 is what the text can't use of the row's width: 480 remain of 560 and 220 of 300.
        const bool fits = QFontMetrics(detailLine->font()).horizontalAdvance(detail) < width - 80;
        // Guards the test itself. With a font so narrow or wide that both widths gave the same
        // answer, the wrapping check would prove nothing, so this fails instead.
        EXPECT_EQ(fits, width == 560);
        // Below two line heights means a single line, so the detail must stay on one line exactly
        // when it fits.
        EXPECT_EQ(detailLine->height() < 2 * lineHeight, fits);
        EXPECT_GE(row.height(), label->y() + label->height()) << "nothing is cut";
    }
}

TEST_F(Settings, TheCopyChoiceShowsAnExample)
{
    auto view = page();
    const QString link = Cairnpost::under("/abc123.png").toString();
    EXPECT_EQ(view->copyLabel()->detail(), link);
    // Choices are picked by position: the untouched page shows the plain link, 1 is Markdown and 2
    // the image.
    view->copyChoice()->pick(1);
    EXPECT_EQ(settings.copyAfterUpload(), UploadCopyFormat::markdown);
    EXPECT_EQ(view->copyLabel()->detail(), QStringLiteral("![Screenshot](") + link + ")");
    view->copyChoice()->pick(2);
    EXPECT_EQ(view->copyLabel()->detail(), QStringLiteral("The image itself; the link stays in Recent"));
    // Only the last pick counts in the file, stored as a word and not as the position.
    EXPECT_EQ(file().value(QStringLiteral("copyAfterUpload")).toString(), QStringLiteral("image"));
}

TEST_F(Settings, TheSaveFolderShowsALeadingHomeAsTilde)
{
    auto view = page();
    const QString home = QDir::homePath();
    const struct {
        QString folder;
        QString shown;
    } cases[] = {
        {home + "/Pictures/Shots", "~/Pictures/Shots"},
        {home, "~"},
        {home + "ice/x", home + "ice/x"},
        {"/srv/shots" + home, "/srv/shots" + home},
        // A name's direction controls would show "gnp.exe" as "exe.png".
        {home + "/\u202Egnp.exe", "~/gnp.exe"},
    };
    // The same page is used throughout, so each folder must also reach the label of an open page.
    // With a home of /home/ada, "/home/adaice/x" begins with the same letters but is another
    // folder and stays whole; so does a path that has the home only further in.
    for (const auto &c : cases) {
        settings.setSaveFolder(c.folder);
        EXPECT_EQ(view->saveFolderLabel()->detail(), c.shown) << c.folder.toStdString();
    }
}

// An address that is present but empty still gets the separator, with nothing before it; only a
// missing one gives the sentence beginning with "Uploads".
TEST_F(Settings, TheAccountRowFollowsTheState)
{
    const struct {
        AccountController::State state;
        QStringList texts;
        const char *button;
    } cases[] = {
        {AccountController::State::signedIn(adaAccount(QStringLiteral("ada@example.com"))),
         {"Ada Lovelace", "ada@example.com · uploads go to your account"},
         "Sign out"},
        {AccountController::State::signedIn(adaAccount(QString())),
         {"Ada Lovelace", " · uploads go to your account"},
         "Sign out"},
        {AccountController::State::signedIn(adaAccount(std::nullopt)),
         {"Ada Lovelace", "Uploads go to your account"},
         "Sign out"},
        // The service's name and address without the controls that would turn them around.
        {AccountController::State::signedIn(bidiAccount()),
         {"Ada evil", "ada@example.com · uploads go to your account"},
         "Sign out"},
        {AccountController::State::signingIn(),
         {"Waiting for the browser…", "Approve Lumenframe on Cairnpost to finish"},
         "Cancel"},
        {AccountController::State::signedOut(),
         {"Not signed in", "Uploads work without an account. Sign in to keep them in yours"},
         "Sign in"},
    };
    for (const auto &c : cases) {
        // A new controller and row for each state, so a row's texts come from that state alone and
        // not from a change out of the previous one.
        AccountController fixed(c.state);
        AccountRow row(fixed);
        EXPECT_EQ(row.texts(), c.texts);
        ASSERT_TRUE(row.button());
        EXPECT_EQ(row.button()->text(), QString::fromUtf8(c.button));
    }
}

TEST(TrayHeader, ShowsTheServicesNameAndAddressAsWritten)
{
    const AccountController::State state = AccountController::State::signedIn(bidiAccount());
    // The static text and the built header are checked separately, since the name is asked for in
    // both ways.
    EXPECT_EQ(MenuHeaderView::accountText(state, AccountController::Wait::none), QStringLiteral("Ada evil"));
    MenuHeaderView header(true, std::nullopt, state, AccountController::Wait::none);
    // The lines are found by object name, so renaming "account" or "email" in the header breaks
    // these tests.
    const auto *name = header.findChild<HUDTextLine *>(QStringLiteral("account"));
    const auto *email = header.findChild<HUDTextLine *>(QStringLiteral("email"));
    ASSERT_TRUE(name && email);
    EXPECT_EQ(name->text(), QStringLiteral("Ada evil"));
    EXPECT_EQ(email->text(), QStringLiteral("ada@example.com"));
}

TEST(TrayHeader, ALongNameIsCutWithAnEllipsisWithinTheHeader)
{
    // A name without blanks ran past the header's edge, cut through a letter.
    const QString address = QStringLiteral("ada.augusta.lovelace.countess.of.lovelace.1815@analyticalengine.uk");
    Account who = adaAccount(address);
    who.name = address;
    MenuHeaderView header(true, std::nullopt, AccountController::State::signedIn(who), AccountController::Wait::none);
    header.show();
    // The cut depends on the width the line really gets, so the header must be on screen and laid
    // out before it is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    EXPECT_EQ(header.width(), MenuHeaderView::fixedWidth);
    const auto *shown = header.findChild<QWidget *>(QStringLiteral("account"));
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->geometry().right(), header.width() - header.layout()->contentsMargins().right());
    auto *name = qobject_cast<const HUDTextLine *>(shown);
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("…")));
    // The ellipsis is one character; without it, what is shown must be the unchanged beginning of
    // the address.
    EXPECT_TRUE(address.startsWith(name->shownText().chopped(1)));
    EXPECT_EQ(name->toolTip(), ToolTips::plain(address));
    QDir().mkpath(test::outputDir());
    header.grab().save(test::outputDir() + QStringLiteral("/tray-header-long-name.png"));
}

TEST_F(Settings, ShortcutRowsShowRecordingErrorsAndWarnings)
{
    // Set before the page is built, so the row must show the warning from the start and not only
    // after a change.
    recorder->setRegistrationFailures({HotkeyAction::recordArea});
    auto view = page();
    const QList<HotkeyRecorder *> rows = view->shortcutRows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[3]->chipMessage(), QStringLiteral("Another app already uses this"));

    rows[3]->button()->click();
    EXPECT_TRUE(rows[3]->isRecording());
    EXPECT_EQ(rows[3]->chipMessage(), std::nullopt) << "no warning while recording";
    EXPECT_EQ(rows[3]->button()->accessibleName(), QStringLiteral("Record Area shortcut Ctrl+Alt+6"));
    // Goes straight to the recorder, which knows the recording row. Shift alone is not enough of a
    // modifier, so the key is refused with a message.
    recorder->handleKey(21, KeyModifiers::shift);
    EXPECT_EQ(rows[3]->chipMessage(), QStringLiteral("Use Ctrl, Alt or Meta with a key"));
    // Reserved combinations are named as this desktop knows them.
    const struct {
        KeyCombo combo;
        const char *message;
    } reserved[] = {
        {KeyCombo(KeyCodes::space, KeyModifiers::command), "Taken by Input method (Ctrl+Space)"},
        {KeyCombo(KeyCodes::space, KeyModifiers::control), "Taken by Input sources (Meta+Space)"},
        {KeyCombo(KeyCodes::tab, KeyModifiers::command), "Taken by App switcher (Ctrl+Tab)"},
        {KeyCombo(KeyCodes::q, KeyModifiers::command), "Taken by Quit (Ctrl+Q)"},
    };
    // A refused combination leaves the recording on, so all of them can be fed into the one
    // recording, each message replacing the last. The names differ from the constants: `command`
    // is shown as Ctrl and `control` as Meta.
    for (const auto &r : reserved) {
        recorder->handleKey(r.combo.keyCode, r.combo.modifiers);
        EXPECT_EQ(rows[3]->chipMessage(), QString::fromUtf8(r.message));
    }

    // Another row's button moves the recording there.
    rows[0]->button()->click();
    EXPECT_TRUE(rows[0]->isRecording());
    EXPECT_FALSE(rows[3]->isRecording());

    // Closing the page ends the recording.
    view->show();
    // The page has to be shown first: Qt sends no hide event to a widget that was never visible.
    view->hide();
    EXPECT_FALSE(recorder->recording());
}

TEST_F(Settings, ThePresetsAndTheNoticeAboutTheDesktopsShortcuts)
{
    // No stored desktop settings are passed, so the map holds what is assumed in that case. The
    // recorder is made again before the page, which would otherwise refer to the destroyed one.
    screenshots = SystemScreenshotShortcuts::enabled(std::optional<QVariantMap>());
    makeRecorder();
    auto view = page();
    EXPECT_EQ(view->notice(), nullptr);
    view->button(QStringLiteral("Use Ctrl+Shift keys"))->click();
    ASSERT_TRUE(view->notice());
    EXPECT_EQ(view->notice()->buttons().size(), 3);
    snapshot(*view, 0, QStringLiteral("shortcuts-notice"));
    view->notice()->buttons().last()->click();
    // Waits because the notice need not be gone by the time click() returns.
    EXPECT_TRUE(waitUntil([&] { return view->notice() == nullptr; }));
    EXPECT_EQ(settings.hotkeys(), HotkeyPreset(HotkeyPreset::lumenframe).combos());

    // The second round starts from the defaults the last button brought back. The button at 1
    // leaves the macOS preset in place, which gives the restore below something to undo.
    view->button(QStringLiteral("Use Ctrl+Shift keys"))->click();
    view->notice()->buttons().at(1)->click();
    EXPECT_EQ(settings.hotkeys(), HotkeyPreset(HotkeyPreset::macOS).combos());
    view->button(QStringLiteral("Restore Lumenframe defaults"))->click();
    EXPECT_EQ(settings.hotkeys(), HotkeyPreset(HotkeyPreset::lumenframe).combos());
}

TEST_F(Settings, LaunchAtLoginShowsWhatTheSystemSays)
{
    // Registering succeeds but doesn't enable the item, the case in which the switch and the
    // user's click disagree.
    login.afterRegister = LoginItem::Status::requiresApproval;
    auto view = page(false);
    HUDToggleBody *toggle = view->toggle(QStringLiteral("Launch at login"));
    ASSERT_TRUE(toggle);
    toggle->click();
    const auto labels = view->findChildren<RowLabel *>();
    const auto detailOf = [&](const QString &title) {
        for (RowLabel *l : labels)
            if (l->title() == title) return l->detail();
        return QStringLiteral("<none>");
    };
    // The login item answers from its own thread.
    EXPECT_TRUE(waitUntil([&] {
        return detailOf(QStringLiteral("Launch at login")) ==
               QStringLiteral("Allow Lumenframe in your desktop's startup applications");
    }));
    EXPECT_FALSE(toggle->isChecked()) << "the switch mirrors the login item, which waits for approval";
    EXPECT_EQ(detailOf(QStringLiteral("Screen recording")),
              QStringLiteral("Needed to capture — start Lumenframe as a trusted X client"));
}

// The window manager draws the title bar above the page: the header keeps no room for title-bar
// buttons, only its padding of 18 on each side.
TEST_F(Settings, TheHeaderIsPaddedAlikeOnBothSides)
{
    auto view = page();
    view->show();
    // Positions are read right below, so the layout must have run by then.
    view->layout()->activate();
    HUDLabel *title = nullptr;
    for (HUDLabel *label : view->findChildren<HUDLabel *>())
        if (label->text() == QStringLiteral("Lumenframe · Settings")) title = label;
    ASSERT_TRUE(title);
    // Measured from the page and not from the header, so an indent added by any widget in between
    // counts too.
    EXPECT_EQ(title->mapTo(view.get(), QPoint(0, 0)).x(), 18);
    QLayout *header = title->parentWidget()->layout();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->contentsMargins().left(), header->contentsMargins().right());
}

TEST_F(Settings, PicturesOfEachSection)
{
    // Declared before the page that refers to it, so it is destroyed after it.
    AccountController signedIn(AccountController::State::signedIn(adaAccount(QStringLiteral("ada@example.com"))));
    recorder->setRegistrationFailures({HotkeyAction::recordScreen});
    SettingsView view(settings, signedIn, *recorder, true);
    view.resize(640, 820);
    // The first picture thus holds a recording row and a row with a warning at once. The recording
    // is ended before the other sections are taken.
    view.shortcutRows().at(1)->button()->click();
    snapshot(view, 0, QStringLiteral("shortcuts"));
    recorder->stopRecording();
    snapshot(view, 1, QStringLiteral("after-capture"));
    snapshot(view, 2, QStringLiteral("cairnpost"));
    snapshot(view, 3, QStringLiteral("system"));
    // Uses the fixture's signed-out account, while the page above has its own signed-in one; both
    // share the settings and the recorder.
    auto signedOutPage = page();
    snapshot(*signedOutPage, 2, QStringLiteral("cairnpost-signed-out"));
}

TEST_F(Settings, ALongAccountNameAndSaveFolderKeepThePageWithinItsWindow)
{
    // A name without blanks (an address of 66 characters) and a folder of one 120-letter word made the
    // page wider than its window, with no way to scroll sideways: rows cut on the left, the key caps
    // showing only "Ctrl", the switches, Choose… and Sign out off the window.
    const QString address = QStringLiteral("ada.augusta.lovelace.countess.of.lovelace.1815@analyticalengine.uk");
    ASSERT_EQ(address.size(), 66);
    Account who = adaAccount(address);
    who.name = address;
    settings.setSaveFolder(QDir::homePath() + QStringLiteral("/Pictures/") + QString(120, u'w'));
    AccountController signedIn(AccountController::State::signedIn(who));
    SettingsView view(settings, signedIn, *recorder, true);
    // The real window size, not the 640 by 820 of the other tests, since the point is what fits in
    // that window.
    view.resize(AppWindows::settingsSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Layout requests are posted, not handled at once. Delivering those of all widgets here makes
    // the geometry below final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    QWidget *viewport = view.scrollArea()->viewport();
    EXPECT_LE(view.scrollArea()->widget()->width(), viewport->width());
    // Every control of every section lies whole within the window's width.
    for (QAbstractButton *button : view.scrollArea()->widget()->findChildren<QAbstractButton *>()) {
        // Controls the page hides have no meaningful place and are passed over.
        if (!button->isVisibleTo(&view)) continue;
        // Relative to the viewport, so a control cut on the left has a negative left edge. Only
        // the horizontal edges are checked, as the page scrolls up and down.
        const QRect at(button->mapTo(viewport, QPoint(0, 0)), button->size());
        EXPECT_GE(at.left(), 0) << button->accessibleName().toStdString() << button->text().toStdString();
        EXPECT_LE(at.right(), viewport->width()) << button->accessibleName().toStdString() << button->text().toStdString();
    }

    // The name is cut at its end and the path in the middle, each with its whole text in a plain tooltip.
    auto *name = view.findChild<HUDTextLine *>(QStringLiteral("accountName"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->isCut());
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(address.startsWith(name->shownText().chopped(1)));
    EXPECT_EQ(name->toolTip(), ToolTips::plain(address));
    RowLabel *folder = view.saveFolderLabel();
    const QString path = QStringLiteral("~/Pictures/") + QString(120, u'w');
    // detail() keeps the whole path of 131 characters; only shownDetail() is shortened.
    EXPECT_EQ(folder->detail(), path);
    const QStringList ends = folder->shownDetail().split(QStringLiteral("…"));
    // Exactly two parts means one ellipsis. The last part must not be empty, because every string
    // ends with the empty string and a path cut at its end would pass.
    ASSERT_EQ(ends.size(), 2) << folder->shownDetail().toStdString();
    EXPECT_TRUE(path.startsWith(ends.first()) && path.endsWith(ends.last()) && !ends.last().isEmpty());
    auto *folderLine = folder->findChild<HUDTextLine *>();
    ASSERT_TRUE(folderLine);
    EXPECT_EQ(folderLine->toolTip(), ToolTips::plain(path));

    snapshot(view, 1, QStringLiteral("long-save-folder"));
    snapshot(view, 2, QStringLiteral("long-account-name"));
}

} // namespace

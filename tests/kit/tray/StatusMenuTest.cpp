// The tray menu's rows, key texts, header and commands, offscreen.
#include "MenuRows.h"
#include "QuitInProcess.h"
#include "TestEnv.h"
#include "TrayApp.h"
#include "Wait.h"

#include "CaptureHistory.h"
#include "UserDefaults.h"
#include "WorkInFlight.h"
#include "account/AccountController.h"
#include "menu/MenuCheckStyle.h"
#include "menu/MenuHeaderView.h"
#include "menu/StatusIcon.h"
#include "preferences/AppSettings.h"
#include "theme/HUDLabel.h"
#include "theme/HUDTextLine.h"
#include "theme/Theme.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Each test gets a fresh fixture, so it starts without stored settings, captures or a menu. The
// member order matters: app refers to defaults, whose file lies in dir, and members are destroyed
// in reverse, so the application goes first and the directory last.
class StatusMenuTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("Lumenframe.json"))};
    TrayApp app{defaults};

    // Installs the status item on first use, so a test may set up app before the menu exists.
    // Later calls return the same menu, and state changed in between shows once menuWillOpen() or
    // another refresh has run.
    StatusMenu &menu()
    {
        if (!app.statusMenu()) app.installStatusItem();
        return *app.statusMenu();
    }
    // Every call adds a new record, with the same size and local time that the header test
    // expects. The link is set through the id of the record just added, so addCapture(true) after
    // addCapture(false) leaves two records with the uploaded one newest.
    void addCapture(bool uploaded)
    {
        if (!app.history()) app.openHistory();
        const CaptureRecord record = app.history()->add(QByteArray("png"), 2880, 1800, CaptureRecord::Kind::area, 2.0,
                                                        QDateTime(QDate(2026, 3, 9), QTime(14, 3, 27)));
        if (uploaded) app.history()->setUploadedURL(QUrl("https://example.test/i/abc"), record.id);
    }
    // The header's texts as shown, by row name.
    QString headerText(const char *row)
    {
        MenuHeaderView *view = menu().headerView();
        // A missing header gives a text of its own, while a row missing from an existing header
        // gives an empty one. A check for an empty row thus fails when there is no header at all.
        if (!view) return QStringLiteral("<no header>");
        if (auto *label = view->findChild<HUDLabel *>(QLatin1String(row))) return label->text();
        if (auto *label = view->findChild<QLabel *>(QLatin1String(row))) return label->text();
        if (auto *line = view->findChild<HUDTextLine *>(QLatin1String(row))) return line->text();
        return QString();
    }
};

TEST_F(StatusMenuTest, AFreshUserSeesEveryRowWithItsKeys)
{
    // The rows are read without menuWillOpen(), so installing the menu must already have put them
    // in their right state.
    EXPECT_EQ(menuRows(*menu().menu()), freshMenuRows());
    EXPECT_EQ(menu().statusItem()->toolTip(), "Lumenframe");
    EXPECT_EQ(menu().captureItems().size(), 5);
    for (HotkeyAction action : HotkeyAction::allCases)
        EXPECT_EQ(menu().captureItems().value(action)->data().toString(), action.rawValue());
}

TEST_F(StatusMenuTest, CaptureRowsShowTheUsersShortcuts)
{
    // In the texts command reads as Ctrl, option as Alt and control as Meta, always in the order
    // Meta, Ctrl, Alt, Shift. Key code 0 is the letter A: it is stored in lower case as the key
    // equivalent and shown in upper case.
    const KeyModifiers optionCommand = KeyModifiers::option | KeyModifiers::command;
    struct Case {
        const char *name;
        KeyCombo combo;
        QString key;
        quint64 mask;
        QString shown;
    } const cases[] = {
        {"a letter", KeyCombo(0, optionCommand), "a", StatusMenu::optionMask | StatusMenu::commandMask, "Ctrl+Alt+A"},
        {"all modifiers", KeyCombo(KeyCodes::ansi5, optionCommand | KeyModifiers::control | KeyModifiers::shift), "5",
         StatusMenu::optionMask | StatusMenu::commandMask | StatusMenu::controlMask | StatusMenu::shiftMask,
         "Meta+Ctrl+Alt+Shift+5"},
        // A key whose name is longer than one character shows no key, and no modifiers either.
        {"space", KeyCombo(KeyCodes::space, optionCommand), "", 0, ""},
        {"F5", KeyCombo(96, KeyModifiers::control), "", 0, ""},
    };
    // The same action is looked at through all the cases, so refreshMenuShortcuts() has to update
    // the row in place. Were it to make new actions, this pointer would go stale.
    QAction *row = menu().captureItems().value(HotkeyAction::captureWindow);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyMap map = app.settings().hotkeys();
        map[HotkeyAction::captureWindow] = c.combo;
        app.settings().setHotkeys(map);
        menu().refreshMenuShortcuts();
        EXPECT_EQ(row->property("keyEquivalent").toString(), c.key);
        EXPECT_EQ(row->property("keyEquivalentModifierMask").toULongLong(), c.mask);
        EXPECT_EQ(StatusMenu::keyText(row), c.shown);
        // The title has to come out the same whether or not a key stands beside it.
        EXPECT_EQ(StatusMenu::title(row), "Capture Window");
    }
}

TEST_F(StatusMenuTest, WhileRecordingTheMenuOffersStopRecording)
{
    // While recording, the Record Area row turns into the stop row and keeps its shortcut, and
    // Record Screen is hidden, which menuRows() leaves out: 18 rows in place of 19. The second
    // half shows that both changes are undone once the recording ends.
    app.recording = true;
    menu().menuWillOpen();
    QStringList expected = withRow(freshMenuRows(), "Record Area", "Stop Recording | Ctrl+Alt+6");
    expected.removeAll("Record Screen | Ctrl+Alt+7");
    EXPECT_EQ(menuRows(*menu().menu()), expected);

    app.recording = false;
    menu().menuWillOpen();
    EXPECT_EQ(menuRows(*menu().menu()), freshMenuRows());
}

TEST_F(StatusMenuTest, TheNewestCaptureShowsInTheHeaderAndTheUploadRow)
{
    menu().menuWillOpen();
    // Title, permission, divider and account.
    EXPECT_EQ(menu().headerView()->layout()->count(), 4);
    // Without a capture the row is absent from the header and not just blank, which the count of
    // four layout items confirms. The first capture brings the fifth.
    EXPECT_EQ(headerText("last"), QString());
    addCapture(false);
    menu().menuWillOpen();
    EXPECT_EQ(menuRows(*menu().menu()), withRow(freshMenuRows(), "Upload Last Capture", "Upload Last Capture | "));
    EXPECT_EQ(menu().headerView()->layout()->count(), 5);
    EXPECT_EQ(headerText("last"), "Last 14:03:27 · 2880×1800 · area");

    // This adds a second, uploaded record, so the upload row has to follow the newest capture and
    // turn from uploading into copying the link.
    addCapture(true);
    menu().menuWillOpen();
    EXPECT_EQ(menuRows(*menu().menu()), withRow(freshMenuRows(), "Upload Last Capture", "Copy Last Upload Link | "));
    bool linkShown = false;
    // The uploaded mark is found by its accessible name among all the header's children, which
    // also checks that a screen reader can tell it.
    for (const QWidget *child : menu().headerView()->findChildren<QWidget *>())
        linkShown |= child->accessibleName() == "uploaded";
    EXPECT_TRUE(linkShown);
}

TEST_F(StatusMenuTest, TheLastCaptureTimeIsTwentyFourHourInEveryLocale)
{
    // The default locale belongs to the whole process, so it is kept here and put back at the end.
    // The EXPECT in between does not leave the test when it fails, so the restore is reached.
    // Egyptian Arabic has its own digits and a twelve-hour clock, neither of which may show in the
    // text.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    CaptureRecord record;
    record.date = QDateTime(QDate(2026, 3, 9), QTime(14, 3, 27));
    record.pixelWidth = 2880;
    record.pixelHeight = 1800;
    record.kind = CaptureRecord::Kind::window;
    EXPECT_EQ(MenuHeaderView::lastCaptureText(record), "Last 14:03:27 · 2880×1800 · window");
    QLocale::setDefault(before);
}

TEST_F(StatusMenuTest, TheLastCaptureRowIsNeverCut)
{
    using State = AccountController::State;
    // The cases vary what makes the row longer: the digits of the size, the word for the kind and
    // the mark of an upload. 7680×4320 with a link is the one saved as a picture.
    struct Case {
        CaptureRecord::Kind kind;
        int width, height;
        bool uploaded;
    } const cases[] = {
        {CaptureRecord::Kind::area, 600, 400, false},
        {CaptureRecord::Kind::screen, 1920, 1080, false},
        {CaptureRecord::Kind::screen, 7680, 4320, true},
        {CaptureRecord::Kind::window, 2880, 1800, true},
    };
    for (const Case &c : cases) {
        CaptureRecord record;
        record.date = QDateTime(QDate(2026, 12, 16), QTime(17, 47, 42));
        record.pixelWidth = c.width;
        record.pixelHeight = c.height;
        record.kind = c.kind;
        if (c.uploaded) record.uploadedURL = QUrl("https://example.test/i/abc");
        SCOPED_TRACE(MenuHeaderView::lastCaptureText(record).toStdString());
        MenuHeaderView view(true, record, State::signedOut());
        // The view is never shown, so nothing has laid it out yet. Without this the label's width
        // would not be the one the layout gives it, and the comparison with its size hint would
        // mean nothing.
        view.layout()->activate();
        auto *label = view.findChild<HUDLabel *>(QStringLiteral("last"));
        ASSERT_TRUE(label);
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_GE(view.width(), MenuHeaderView::fixedWidth);
        if (c.width == 7680) {
            QDir().mkpath(outputDir());
            QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
            // Only the children are rendered, not the view's own background, so the image is first
            // filled with the colour they stand on.
            shot.fill(HUD::raised());
            view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            shot.save(outputDir() + QStringLiteral("/tray-header-widest.png"));
        }
    }
}

TEST_F(StatusMenuTest, TheHeaderShowsPermissionAndAccount)
{
    menu().menuWillOpen();
    EXPECT_EQ(headerText("title"), "LUMENFRAME");
    EXPECT_EQ(headerText("permission"), "Ready · screen access on");
    EXPECT_EQ(headerText("account"), "Signed out · anonymous uploads");
    // The permission is read anew when the menu opens, so the same menu has to change its text.
    app.permission = false;
    menu().menuWillOpen();
    EXPECT_EQ(headerText("permission"), "Screen access needed");

    using State = AccountController::State;
    // An account with a name shows the name and, below it, the address. One without a name shows
    // the address in the account row and has no email row, so the address does not appear twice.
    const Account named{"a", "ada@example.com", "Ada", std::nullopt, "pro", true};
    const Account unnamed{"b", "bo@example.com", std::nullopt, std::nullopt, "free", std::nullopt};
    for (const auto &[state, lines] :
         std::vector<std::pair<State, QStringList>>{{State::signedIn(named), {"Ada", "ada@example.com"}},
                                                    {State::signedIn(unnamed), {"bo@example.com"}},
                                                    {State::signingIn(), {"Signing in · finish in the browser"}}}) {
        MenuHeaderView view(true, std::nullopt, state);
        QStringList shown;
        // A row that does not exist adds nothing to the list, so comparing the lists also checks
        // that the email row is there only for the named account.
        for (const char *row : {"account", "email"}) {
            if (auto *label = view.findChild<QLabel *>(QLatin1String(row))) shown << label->text();
            if (auto *label = view.findChild<HUDLabel *>(QLatin1String(row))) shown << label->text();
            if (auto *line = view.findChild<HUDTextLine *>(QLatin1String(row))) shown << line->text();
        }
        EXPECT_EQ(shown, lines);
        // The usual width, or wider where the account's line needs it: a line is never cut.
        EXPECT_GE(view.width(), MenuHeaderView::fixedWidth);
        // Signed in, the header must keep exactly the usual width whatever the account's texts.
        // Only the signing-in line is allowed to widen it.
        if (state.kind == State::Kind::signedIn) EXPECT_EQ(view.width(), MenuHeaderView::fixedWidth);
        view.layout()->activate();
        auto *account = view.findChild<QWidget *>(QStringLiteral("account"));
        ASSERT_TRUE(account);
        EXPECT_GE(account->width(), account->sizeHint().width()) << lines.value(0).toStdString() << " is cut";
    }
}

TEST_F(StatusMenuTest, ACaptureRowStartsItsActionAfterTheMenuHasClosed)
{
    menu().captureItems().value(HotkeyAction::captureArea)->trigger();
    // The time is taken after trigger() has returned, so the difference measured below is slightly
    // less than the true delay. The empty list on the next line shows that nothing started within
    // trigger() itself.
    const qint64 chosenAt = app.clock.elapsed();
    EXPECT_TRUE(app.calls.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !app.calls.isEmpty(); }));
    EXPECT_EQ(app.calls, QStringList{"start captureArea"});
    EXPECT_GE(app.startedAtMs.first() - chosenAt, 170);

    // An action whose data names no known capture must start nothing. The wait is longer than the
    // least delay asked for above, to give a wrong start time to show, and the count stays at the
    // one call made before.
    QAction stray(QStringLiteral("stray"));
    stray.setData(QStringLiteral("captureEverything"));
    menu().menuCapture(&stray);
    QTest::qWait(250);
    EXPECT_EQ(app.calls.size(), 1);
}

TEST_F(StatusMenuTest, RowsReachTheirCommands)
{
    const QList<QPair<QString, QString>> rows{{"Open Image…", "openImagePanel"},
                                              {"Recent Captures…", "openRecent"},
                                              {"Check for Updates…", "checkForUpdates"},
                                              {"Settings…", "openSettings"}};
    for (const auto &[title, call] : rows) {
        for (QAction *item : menu().menu()->actions())
            if (StatusMenu::title(item) == title) item->trigger();
        EXPECT_EQ(app.calls.last(), call);
    }
    EXPECT_FALSE(app.settings().recordMicrophone());
    // The microphone row has no entry in app.calls: it changes the setting directly, and opening
    // the menu then has to show the mark that matches the setting.
    menu().microphoneItem()->trigger();
    EXPECT_TRUE(app.settings().recordMicrophone());
    menu().menuWillOpen();
    EXPECT_TRUE(menu().microphoneItem()->isChecked());
}

// The menu is chosen from during the wait of a quit: only Quit acts, and choosing it again ends the wait.
TEST_F(StatusMenuTest, OnceTheQuitBeginsOnlyQuitActs)
{
    menu();
    // The hold stands for a save that has not finished and gives the quit something to wait for.
    // It is released only after quitInProcess() returns, so the wait cannot have ended because the
    // work was done.
    WorkInFlight::Hold save = WorkInFlight::shared().hold();
    QStringList enabledDuringTheQuit;
    QString headerDuringTheQuit;
    const QuitRun quit = quitInProcess(LumenframeApp::quitWaitLimit, [&](QuitSequence &q) {
        app.follow(q);
        QObject::connect(&q, &QuitSequence::began, [&] {
            // The timers start when the quit begins and fire during its wait: at 50 ms the other
            // rows are tried, at 400 ms Quit is chosen again. The results are kept in variables
            // outside and checked after the quit has returned.
            QTimer::singleShot(50, [&] {
                // Opening the menu refreshes its rows.
                menu().menuWillOpen();
                headerDuringTheQuit = headerText("quitting");
                for (QAction *item : menu().menu()->actions()) {
                    if (item->isSeparator()) continue;
                    if (item->isEnabled()) enabledDuringTheQuit << StatusMenu::title(item);
                    // Those two would reach the browser and the file manager were they to act.
                    const bool outside = item == menu().accountItem() || StatusMenu::title(item) == "Open Save Folder";
                    if (item != menu().quitItem() && !outside) item->trigger();
                }
            });
            QTimer::singleShot(400, [&] { menu().quitItem()->trigger(); });
        });
    });
    save.reset();
    EXPECT_EQ(enabledDuringTheQuit, QStringList{"Quit Lumenframe"});
    // Capture rows start their action with a delay, so the calls are checked only after a wait in
    // which a late start would have shown.
    QTest::qWait(300);
    EXPECT_TRUE(app.calls.isEmpty()) << app.calls.join(", ").toStdString();
    EXPECT_FALSE(app.settings().recordMicrophone()) << "the microphone row acted";
    EXPECT_EQ(quit.state, QuitSequence::State::abandoned) << "Quit chosen again did not end the wait";
    EXPECT_LT(quit.ms, 5000);
    EXPECT_EQ(headerDuringTheQuit, MenuHeaderView::savingBeforeQuitText()) << "the header did not say it saves";

    // What the menu looks like while a quit waits.
    QMenu &shown = *menu().menu();
    menu().menuWillOpen();
    shown.popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return shown.isVisible(); }));
    QTest::qWait(50);
    QDir().mkpath(outputDir());
    EXPECT_TRUE(shown.grab().save(outputDir() + QStringLiteral("/tray-menu-quitting.png")));
    shown.close();
}

namespace {

// Pixels clearly brighter than the menu's own background, within `area` of the shot.
int brightPixels(const QImage &shot, const QRect &area)
{
    int count = 0;
    // The area is clamped to the shot because callers widen their rectangles by a pixel and may
    // pass its edge. QRect's bottom and right are inclusive, hence the <=: a row at top 0 with
    // height 32 ends at 31.
    for (int y = std::max(0, area.top()); y <= std::min(shot.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(shot.width() - 1, area.right()); ++x)
            if (qGray(shot.pixel(x, y)) > 110) ++count;
    return count;
}

} // namespace

TEST_F(StatusMenuTest, TheMicrophoneRowShowsACheckMarkBesideItsSymbolWhenOn)
{
    QMenu &shown = *menu().menu();
    QAction *microphone = menu().microphoneItem();
    QAction *recordScreen = menu().captureItems().value(HotkeyAction::recordScreen);
    for (const bool on : {false, true}) {
        // There is no call of menuWillOpen() here: the row has to match the setting by the time
        // the menu shows.
        app.settings().setRecordMicrophone(on);
        shown.popup(QPoint(0, 0));
        ASSERT_TRUE(waitUntil([&] { return shown.isVisible(); }));
        QTest::qWait(50);
        const QImage shot = shown.grab().toImage();
        const QRect row = shown.actionGeometry(microphone);
        // The mark's rectangle is rounded outward and widened by one pixel on each side, so that
        // soft edges count as part of the mark. The symbol's square begins after the check column,
        // so the two are counted apart.
        const QRect mark = MenuCheckStyle::checkRect(row).toAlignedRect().adjusted(-1, -1, 1, 1);
        const QRect symbol(row.left() + MenuCheckStyle::checkColumn, row.top(), row.height(), row.height());
        EXPECT_EQ(microphone->isChecked(), on);
        if (on) {
            EXPECT_GE(brightPixels(shot, mark), 8) << "no check mark in the microphone row";
            QDir().mkpath(outputDir());
            shot.save(outputDir() + QStringLiteral("/tray-menu-microphone-on.png"));
        } else {
            EXPECT_EQ(brightPixels(shot, mark), 0) << "a check mark while the microphone is off";
        }
        EXPECT_GE(brightPixels(shot, symbol), 8) << "the microphone symbol is gone";
        // A row that cannot be checked keeps the column empty, and every title starts after it.
        const QRect other = shown.actionGeometry(recordScreen);
        EXPECT_EQ(brightPixels(shot, MenuCheckStyle::checkRect(other).toAlignedRect().adjusted(-1, -1, 1, 1)), 0);
        shown.close();
        ASSERT_TRUE(waitUntil([&] { return !shown.isVisible(); }));
    }
}

TEST(StatusMenuPlacement, TheMenuOpensUnderOrOverTheIconAlignedWithItAndOnTheScreen)
{
    // A 300×500 menu goes under an icon at the top, at y 0 + 32 = 32, and over one at the bottom,
    // at 1048 - 500 = 548. Where it would pass the right edge it moves left to 1920 - 300 = 1620.
    // Positions are in desktop coordinates, so on the second display the limit is 1920 + 1920 -
    // 300 = 3540.
    const QRect screen(0, 0, 1920, 1080);
    const QSize menu(300, 500);
    struct Case {
        const char *where;
        QRect icon;
        QRect screen;
        QPoint position;
    } const cases[] = {
        {"top panel, left", {100, 0, 24, 32}, screen, {100, 32}},
        {"top panel, right edge", {1880, 0, 32, 32}, screen, {1620, 32}},
        {"bottom panel", {400, 1048, 32, 32}, screen, {400, 548}},
        {"bottom panel, right edge", {1900, 1056, 20, 24}, screen, {1620, 556}},
        {"second display's top panel", {3800, 0, 32, 32}, {1920, 0, 1920, 1080}, {3540, 32}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusMenu::menuPosition(c.icon, menu, c.screen), c.position) << c.where;
}

TEST_F(StatusMenuTest, SigningInFromTheMenuOpensSettingsFirst)
{
    // One trigger has to do both at once: open the settings and put the account into the
    // signing-in state, with no event handled in between. From then on the row is disabled, so a
    // second sign-in cannot be chosen.
    menu().accountItem()->trigger();
    EXPECT_EQ(app.calls, QStringList{"openSettings"});
    EXPECT_EQ(app.account().state(), AccountController::State::signingIn());
    menu().menuWillOpen();
    EXPECT_EQ(menuRows(*menu().menu()), withRow(freshMenuRows(), "Sign In", "Signing In… |  | disabled"));
    app.account().cancelSignIn();
    // The cancel ends with the sign-in's browser hand-over, which a busy machine runs for seconds: only a
    // hang ends this wait.
    ASSERT_TRUE(
        waitUntil([&] { return app.account().state().kind != AccountController::State::Kind::signingIn; }, 90000));
}

TEST_F(StatusMenuTest, AMenuDrawnByTheDesktopGetsAPlainHeaderRow)
{
    StatusMenu plain(
        app, app.settings(), [this]() -> AccountController & { return app.account(); }, app.urlOpener(),
        StatusMenu::HeaderStyle::plainText);
    const QAction *header = plain.menu()->actions().first();
    EXPECT_FALSE(header->isEnabled());
    EXPECT_EQ(header->text(), "Lumenframe 0.1.0 · Ready · Signed out · anonymous uploads");
    // menuRows() writes "[header]" only for a widget action, so the plain header is left out of
    // the comparison. All rows after it must be the same as in the other style.
    EXPECT_EQ(menuRows(*plain.menu()).mid(1), freshMenuRows().mid(1));
}

TEST_F(StatusMenuTest, TheGlyphIsFourCornerTicksAroundADot)
{
    EXPECT_FALSE(StatusIcon::draw(nullptr, QRectF(0, 0, 18, 18), Qt::black));
    // 180 is ten times the icon's 18, which makes each part wide enough to probe with single
    // pixels. The far corners are mirrored: 179 - 25 = 154.
    QImage image(180, 180, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    EXPECT_TRUE(StatusIcon::draw(&painter, QRectF(0, 0, 180, 180), Qt::black));
    painter.end();
    // At ten times the size: ticks 45 long from the inset corners at 25, a dot of 40 in the middle.
    auto ink = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 128; };
    for (const QPoint corner : {QPoint(25, 25), QPoint(154, 25), QPoint(25, 154), QPoint(154, 154)})
        EXPECT_TRUE(ink(corner.x(), corner.y())) << corner.x() << "," << corner.y();
    // A tick runs from 25 to about 70, so 60 has ink and 90 lies in the gap. The dot reaches 20
    // from the centre at 90, so 108 is inside it and 115 outside.
    EXPECT_TRUE(ink(25, 60));
    EXPECT_FALSE(ink(25, 90)) << "the sides are open between the ticks";
    EXPECT_TRUE(ink(90, 90));
    EXPECT_TRUE(ink(90, 108));
    EXPECT_FALSE(ink(90, 115));
    EXPECT_FALSE(StatusIcon::image().isNull());
}

} // namespace

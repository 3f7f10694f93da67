// What a Linux user reads and sees of the running application: every text of the tray menu, Settings
// and the editor's menus and controls in the desktop's own words and key notation, and every surface
// Qt builds by itself (menus, dialogs, alerts, tooltips, the About box) as dark as the HUD around it.
// Each surface is written to build/test-output as the user sees it.
#include "ContextMenu.h"
#include "DesktopApp.h"

#include "AnnotationRenderer.h"
#include "CaptureHistory.h"
#include "editor/EditorTopBar.h"
#include "editor/EditorView.h"
#include "editor/EditorWindowController.h"
#include "menu/MenuHeaderView.h"
#include "network/Cairnpost.h"
#include "panel/CapturePanelView.h"
#include "panel/PanelThumbnailView.h"
#include "preferences/AppSettings.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDChip.h"
#include "theme/HUDKbd.h"
#include "theme/HUDLabel.h"
#include "windowbase/SmallViews.h"
#include "windows/AboutBox.h"
#include "windows/AppWindows.h"
#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentView.h"
#include "windows/settings/HotkeyRecorder.h"
#include "windows/settings/RowLabel.h"
#include "windows/settings/SettingsView.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Words and glyphs that name a Mac: its modifier glyphs, its file manager, its system, the computer.
QStringList macWords(const QString &text)
{
    // Collects each offending glyph or word, so that a failure can name them; an empty list means
    // the text passes.
    QStringList found;
    // Glyphs are searched for anywhere in the text, because key notation sets them right against
    // the key, as in "⌘S".
    for (const char *glyph : {"⌘", "⌥", "⌃", "⇧"})
        if (text.contains(QString::fromUtf8(glyph))) found << QString::fromUtf8(glyph);
    for (const char *word : {"Finder", "macOS", "Mac"}) {
        // Whole words only, and case counts: "Machine" does not match "Mac", and "macOS" is
        // reported once, as "macOS", not as "Mac" too.
        const QRegularExpression whole(QStringLiteral("\\b%1\\b").arg(QLatin1String(word)));
        if (whole.match(text).hasMatch()) found << QLatin1String(word);
    }
    return found;
}

// Appends the menu's own texts and those of its actions, then goes down into each submenu, so
// commands at any depth are checked. Shortcuts are added in the platform's native notation, the
// form a user reads.
void addMenu(QStringList &texts, const QMenu *menu)
{
    texts << menu->title() << menu->toolTip();
    for (const QAction *action : menu->actions()) {
        texts << action->text() << action->toolTip() << action->statusTip()
              << action->shortcut().toString(QKeySequence::NativeText);
        if (action->menu()) addMenu(texts, action->menu());
    }
}

// Everything a user can read in `root` and below it: labels, buttons, chips, key caps, tooltips, the
// names assistive technology reads, and the commands of every menu and action.
QStringList textsOf(QWidget *root)
{
    QStringList texts;
    // findChildren leaves out the widget it is called on, so the root is put in front by hand; a
    // lone menu passed as root is read through this too.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        texts << w->windowTitle() << w->toolTip() << w->accessibleName() << w->accessibleDescription() << w->statusTip()
              << w->whatsThis();
        // Separate tests rather than an else chain, so that a widget that fits several of these
        // types gives the texts of each.
        if (auto *label = qobject_cast<QLabel *>(w)) texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w)) texts << button->text();
        if (auto *field = qobject_cast<QLineEdit *>(w)) texts << field->text() << field->placeholderText();
        if (auto *label = qobject_cast<HUDLabel *>(w)) texts << label->text();
        if (auto *chip = qobject_cast<HUDChip *>(w)) texts << chip->text();
        if (auto *cap = qobject_cast<HUDKbd *>(w)) texts << cap->text();
        if (auto *row = qobject_cast<RowLabel *>(w)) texts << row->title() << row->detail();
        // A recorder without a message gives an empty string here, which the clean-up at the end
        // drops.
        if (auto *recorder = qobject_cast<HotkeyRecorder *>(w)) texts << recorder->chipMessage().value_or(QString());
        // The bar's menus are reached through its actions. A menu that is also a child of the root
        // is then read twice, which does no harm: callers only check every text or look for one.
        if (auto *bar = qobject_cast<QMenuBar *>(w))
            for (QAction *action : bar->actions())
                if (action->menu()) addMenu(texts, action->menu());
        if (auto *menu = qobject_cast<QMenu *>(w)) addMenu(texts, menu);
        for (const QAction *action : w->actions())
            texts << action->text() << action->toolTip() << action->shortcut().toString(QKeySequence::NativeText);
    }
    // Most properties are unset on most widgets; without this the failure output of trayTexts.join
    // would be full of blanks.
    texts.removeAll(QString());
    return texts;
}

// Makes one expectation per text, so a run reports every offending text along with the surface it
// was found on, not just the first.
void expectDesktopWords(const QStringList &texts, const char *where)
{
    for (const QString &text : texts)
        EXPECT_TRUE(macWords(text).isEmpty())
            << where << ": \"" << text.toStdString() << "\" has " << macWords(text).join(u' ').toStdString();
}

// The share of a picture's pixels that are light (a surface of Qt's light default style is all but
// entirely light; the HUD's surfaces are dark with light text).
double lightShare(const QImage &image)
{
    // A fixed 32-bit format lets each scan line below be read as an array of QRgb, whatever format
    // the picture came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 light = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // qGray weighs red, green and blue 11:16:5 out of 32. The blue that fills the editor's
        // test picture, (40, 90, 160), comes to 83 and counts as dark; an off-white (240, 240,
        // 235) comes to 239 and counts as light.
        for (int x = 0; x < rgb.width(); ++x)
            if (qGray(line[x]) > 150) ++light;
    }
    // A null picture counts as wholly light, so a failed grab fails the darkness check, and the
    // division by zero pixels is never reached. The product is taken in 64 bits.
    return rgb.isNull() ? 1.0 : double(light) / (qint64(rgb.width()) * rgb.height());
}

// The screen inside `area`, written as face-<name>.png; fails when the surface is light.
QImage shootSurface(const QRect &area, const QString &name, const QRect &surface = {})
{
    // Window 0 stands for the whole screen, so the picture holds what is really displayed there,
    // window frames and neighbouring windows included.
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/face-") + name + QStringLiteral(".png")));
    // The picture may be wider than the surface being judged, so the surface is moved into the
    // picture's coordinates. A 180 by 240 menu at (300, 200), shot with a margin of 60, gives a
    // picture starting at (240, 140), and the part judged starts at (60, 60) inside it.
    const QRect inside = surface.isNull() ? QRect(QPoint(0, 0), shot.size())
                                          : surface.translated(-area.topLeft()).intersected(shot.rect());
    // A quarter leaves room for light text and icons on a dark surface, while a light background
    // goes far past it.
    EXPECT_LT(lightShare(shot.copy(inside)), 0.25) << name.toStdString() << " is a light surface";
    return shot;
}

// Runs the real application and gives the tests ways to open a surface and wait for it. The
// helpers that return a pointer give null when nothing turned up in time, so callers assert on the
// result before using it.
class LinuxFace : public DesktopApp {
protected:
    void SetUp() override
    {
        DesktopApp::SetUp();
        // The launch installs the look on its first turn of the event loop.
        QTest::qWait(100);
    }

    QString writePicture(const QString &name)
    {
        QImage picture(900, 560, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(40, 90, 160));
        QPainter(&picture).fillRect(120, 90, 500, 300, QColor(240, 240, 235));
        const QString path = files.filePath(name);
        picture.save(path);
        return path;
    }

    EditorWindowController *openEditor()
    {
        QImage picture(900, 560, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(40, 90, 160));
        EditorWindowController *editor = application->windows().openEditor(picture, 1.0, std::nullopt);
        // An ASSERT would not compile in a method that returns a value, so the failure is recorded
        // here and the null return lets the caller stop.
        EXPECT_TRUE(editor);
        if (!editor) return nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return editor->window()->isVisible() && QTest::qWaitForWindowExposed(editor->window(), 50); }));
        QTest::qWait(200);
        return editor;
    }

    // Finds a visible top-level widget of type T that `match` accepts, asking again until one
    // appears. If several fit, the last one in Qt's list is taken, so `match` has to be narrow
    // enough to pick out the one meant.
    template <typename T> T *topLevel(const std::function<bool(T *)> &match)
    {
        T *found = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && match(t)) found = t;
            // Being visible is not yet being on screen; a picture taken before the window is
            // exposed could show what lies behind it.
            return found && QTest::qWaitForWindowExposed(found, 50);
        });
        return found;
    }

    // Waits for the open popup menu.
    static QMenu *popup()
    {
        QMenu *menu = nullptr;
        waitUntil([&] {
            // The cast gives null both when no popup is open and when the open one is not a menu.
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        return menu;
    }

    // A context menu that runs its own event loop: pictured and closed from inside that loop.
    void shootModalMenu(const QPoint &at, const QString &name)
    {
        bool shot = false;
        // The click is delivered while waitUntil below runs the event loop, and its handler does
        // not return until the menu closes. The condition there cannot be looked at meanwhile, so
        // a timer, which also fires inside the menu's own loop, does the work.
        auto *poll = new QTimer;
        poll->setInterval(100);
        QObject::connect(poll, &QTimer::timeout, poll, [&shot, name, poll] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // The timer keeps firing until the menu is up; earlier turns do nothing.
            if (!menu || !menu->isVisible()) return;
            QTest::qWait(150);
            expectDesktopWords(textsOf(menu), qPrintable(name));
            shootSurface(menu->geometry().adjusted(-60, -60, 60, 60), name, menu->geometry());
            // Set before the menu is closed: closing ends the inner loop, and the outer wait then
            // finds it true.
            shot = true;
            menu->close();
            poll->stop();
        });
        poll->start();
        // Button 3 is the right button, which asks for the context menu.
        test::clickAt(at, 3);
        EXPECT_TRUE(waitUntil([&] { return shot; }, 8000)) << name.toStdString() << ": no menu";
        // The timer's function holds a reference to the local `shot`, so the timer must go before
        // this method returns, also when no menu ever came.
        delete poll;
    }

    QTemporaryDir files;
};

TEST_F(LinuxFace, EveryTextOfTheTrayMenuSettingsAndTheEditorIsInTheDesktopsWords)
{
    // The tray menu, its header and its key texts.
    QStringList trayTexts;
    addMenu(trayTexts, &menu());
    // The header is a widget of its own, and addMenu reads only titles and actions, so its labels
    // are gathered separately.
    if (tray().headerView()) trayTexts << textsOf(tray().headerView());
    expectDesktopWords(trayTexts, "tray menu");
    EXPECT_TRUE(trayTexts.contains(QStringLiteral("Capture Area\tCtrl+Alt+4"))) << trayTexts.join(u'|').toStdString();

    // Settings, every section, with the key caps of each shortcut.
    application->windows().openSettings();
    QWidget *settingsWindow = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settingsWindow = application->settingsWindow();
        return settingsWindow && settingsWindow->isVisible();
    }));
    QStringList settings = textsOf(settingsWindow);
    // The key caps each shortcut row draws.
    for (HotkeyRecorder *row : settingsWindow->findChildren<HotkeyRecorder *>())
        settings << ShortcutKeys::glyphs(application->settings().combo(row->action())).join(u' ');
    expectDesktopWords(settings, "Settings");
    // The list is searched for whole entries, not parts of them: the caps are joined with spaces
    // above, so "Ctrl Alt 4" can only match a row's caps, and not the "Ctrl+Alt+4" in the name on
    // the next line.
    EXPECT_TRUE(settings.contains(QStringLiteral("Ctrl Alt 4"))) << "the caps of Capture Area";
    EXPECT_TRUE(settings.contains(QStringLiteral("Capture Area shortcut Ctrl+Alt+4")));
    EXPECT_TRUE(settings.contains(QStringLiteral("Ctrl+Shift+4 area · Ctrl+Shift+5 window · Ctrl+Shift+3 screen")));
    settingsWindow->close();

    // The editor: its menu bar's menus and commands, and the controls' help texts.
    EditorWindowController *editor = openEditor();
    ASSERT_TRUE(editor);
    const QStringList editorTexts = textsOf(editor->window());
    expectDesktopWords(editorTexts, "editor");
    // Bare combinations such as "Ctrl+Q" match a command's shortcut text; those with words, such
    // as "Save PNG (Ctrl+S)", match a control's help text.
    for (const char *expected : {"Ctrl+Q", "Ctrl+,", "Ctrl+Shift+Z", "Undo (Ctrl+Z)", "Save PNG (Ctrl+S)"})
        EXPECT_TRUE(editorTexts.contains(QString::fromUtf8(expected))) << expected;
    editor->window()->close();
}

TEST_F(LinuxFace, SettingsShowARecordedCombinationInTheDesktopsNotation)
{
    application->windows().openSettings();
    QWidget *window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = application->settingsWindow();
        return window && window->isVisible() && QTest::qWaitForWindowExposed(window, 50);
    }));
    // The keys sent later go to whichever window has the keyboard. If the window manager has not
    // activated Settings within 2 seconds, a click near its top edge does.
    if (!waitUntil([&] { return QApplication::activeWindow() == window; }, 2000))
        test::clickAt(window->mapToGlobal(QPoint(window->width() / 2, 20)));
    auto *page = window->findChild<SettingsView *>();
    ASSERT_TRUE(page);
    // The rows come in a fixed order this test relies on: the first is Capture Area and the second
    // Capture Window, as their accessible names below confirm.
    HotkeyRecorder *area = page->shortcutRows().first();
    test::clickAt(area->button()->mapToGlobal(area->button()->rect().center()));
    // The combination is sent only once the row is recording; earlier it would be an ordinary key
    // press and could trigger something else.
    ASSERT_TRUE(waitUntil([&] { return area->isRecording(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+8")});
    // An accepted combination ends the recording by itself; a refused one, further down, leaves it
    // running.
    ASSERT_TRUE(waitUntil([&] { return !area->isRecording(); }));
    EXPECT_EQ(area->button()->accessibleName(), QStringLiteral("Capture Area shortcut Ctrl+Alt+8"));
    // A combination without Ctrl, Alt or Meta is refused in the same notation.
    HotkeyRecorder *window5 = page->shortcutRows().at(1);
    test::clickAt(window5->button()->mapToGlobal(window5->button()->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return window5->isRecording(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("shift+4")});
    ASSERT_TRUE(waitUntil([&] { return window5->chipMessage().has_value(); }));
    EXPECT_EQ(window5->chipMessage(), QStringLiteral("Use Ctrl, Alt or Meta with a key"));
    // The row is still recording after the refusal, so the next combination needs no new click.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+space")});
    ASSERT_TRUE(
        waitUntil([&] { return window5->chipMessage() != QStringLiteral("Use Ctrl, Alt or Meta with a key"); }));
    // The wait above is for the message to change, because the first refusal is still there when
    // the key is sent and any message at all would satisfy a simpler check.
    EXPECT_EQ(window5->chipMessage(), QStringLiteral("Taken by Input method (Ctrl+Space)"));
    // Escape keeps the old shortcut, and no refusal stays beside it as if it were the one refused.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !window5->isRecording(); }));
    EXPECT_EQ(window5->chipMessage(), std::nullopt);
    // Neither refused combination was stored: the row still has Ctrl+Alt+5.
    EXPECT_EQ(window5->button()->accessibleName(), QStringLiteral("Capture Window shortcut Ctrl+Alt+5"));

    // The shortcuts, then the page scrolled to its end: after capture, Cairnpost and system.
    const struct {
        int scroll;
        const char *name;
    } shots[] = {{0, "settings-shortcuts"}, {page->scrollArea()->verticalScrollBar()->maximum(), "settings-lower"}};
    for (const auto &shot : shots) {
        // The first round sets 0 explicitly, so the upper picture does not depend on where the
        // clicks above left the page.
        page->scrollArea()->verticalScrollBar()->setValue(shot.scroll);
        QTest::qWait(300);
        // The picture takes in the window manager's frame, but only the window's own area is
        // judged, as the title bar's colours are not the application's.
        shootSurface(window->frameGeometry(), QString::fromLatin1(shot.name), window->geometry());
    }
    // Read again after the recording, so the texts now include the new Ctrl+Alt+8.
    expectDesktopWords(textsOf(window), "Settings");
    window->close();
}

TEST_F(LinuxFace, TheEditorsMenuAndTooltipsAreDark)
{
    EditorWindowController *editor = openEditor();
    ASSERT_TRUE(editor);
    QWidget *window = editor->window();
    auto *bar = window->findChild<QMenuBar *>();
    ASSERT_TRUE(bar);
    QAction *edit = nullptr;
    for (QAction *action : bar->actions())
        if (action->text() == QStringLiteral("Edit")) edit = action;
    ASSERT_TRUE(edit);
    test::clickAt(bar->mapToGlobal(bar->actionGeometry(edit).center()));
    QMenu *menu = popup();
    ASSERT_TRUE(menu) << "the Edit menu did not open";
    QTest::qWait(200);
    // The menu can reach past the window, so the picture spans both, while only the menu has to be
    // dark; the editor is there as surroundings.
    shootSurface(window->frameGeometry().united(menu->geometry()), QStringLiteral("editor-menu"), menu->geometry());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    // The menu must be gone before the tooltip is shown, or it could end up in that picture too.
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));

    QAbstractButton *save = editor->view()->topBar()->saveButton();
    // Shown by a direct call just below the button, so the test does not depend on the pointer
    // resting there for the hover delay. The text is the button's own.
    QToolTip::showText(save->mapToGlobal(QPoint(save->width() / 2, save->height() + 4)), save->toolTip(), save);
    QWidget *tip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The tooltip's class is private to Qt, so it can be recognised only by its class name.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
        return tip != nullptr;
    }));
    QTest::qWait(200);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Save PNG (Ctrl+S)"));
    shootSurface(window->frameGeometry().united(tip->geometry()), QStringLiteral("editor-tooltip"), tip->geometry());
    QToolTip::hideText();

    // The About box from the application menu: the name, version and build, what it is, the service.
    QAction *about = nullptr;
    // Looks through every menu of the bar, so the test does not depend on which of them holds the
    // item.
    for (QAction *action : bar->actions())
        if (action->menu())
            for (QAction *item : action->menu()->actions())
                if (item->text() == QStringLiteral("About Lumenframe")) about = item;
    ASSERT_TRUE(about);
    // Runs the command without opening its menu, so no popup lies over the box when it is
    // pictured.
    about->trigger();
    // Matched by title, since any other message box would fit the type as well.
    auto *box = topLevel<QMessageBox>([](QMessageBox *b) { return b->windowTitle() == AboutBox::title(); });
    ASSERT_TRUE(box);
    QTest::qWait(200);
    EXPECT_TRUE(box->informativeText().contains(AboutBox::versionLine()));
    EXPECT_TRUE(box->informativeText().contains(Cairnpost::origin().toString()));
    EXPECT_TRUE(box->text().contains(QStringLiteral("Lumenframe")));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("build"))) << "the build is shown";
    // The service's address comes from the environment: shown as it is, never as markup.
    const auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    // As plain text, an address containing tags is shown letter for letter; with automatic
    // detection Qt could render it as rich text.
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_FALSE(informative->openExternalLinks());
    // Wide enough for its lines and for its title beside the window manager's buttons, which a
    // 166-pixel box cut short.
    const QFontMetrics metrics(box->font());
    EXPECT_GE(box->width(), metrics.horizontalAdvance(AboutBox::serviceLine()));
    EXPECT_GE(box->width(), metrics.horizontalAdvance(AboutBox::title()) + 96);
    shootSurface(box->frameGeometry(), QStringLiteral("about"), box->geometry());
    expectDesktopWords(textsOf(box), "About box");
    box->close();
    window->close();
}

TEST_F(LinuxFace, AlertsAndTheOpenImageDialogAreDark)
{
    // A file that is no picture: the alert.
    QFile damaged(files.filePath(QStringLiteral("damaged.png")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a picture");
    // Closing writes the buffered bytes out, so the application reads the whole content, not an
    // empty file.
    damaged.close();
    application->open({QUrl::fromLocalFile(damaged.fileName())});
    auto *alert = topLevel<QMessageBox>([](QMessageBox *b) { return b->objectName() == "captureFailedAlert"; });
    ASSERT_TRUE(alert) << "no alert";
    QTest::qWait(200);
    shootSurface(alert->frameGeometry(), QStringLiteral("capture-failed"), alert->geometry());
    expectDesktopWords(textsOf(alert), "alert");
    // Each surface is closed before the next is opened, so none covers another in its picture.
    alert->close();

    application->windows().openImagePanel();
    // Any visible file dialog will do, as this test opens no other.
    auto *dialog = topLevel<QFileDialog>([](QFileDialog *) { return true; });
    ASSERT_TRUE(dialog) << "no Open Image dialog";
    QTest::qWait(300);
    shootSurface(dialog->frameGeometry(), QStringLiteral("open-image"), dialog->geometry());
    dialog->reject();

    application->windows().showPermission();
    // Asked for right after the call and asserted without waiting, so the window has to exist by
    // the time showPermission returns; only its appearance on screen is waited for.
    QWidget *guide = application->windows().permissionWindow();
    ASSERT_TRUE(guide);
    ASSERT_TRUE(waitUntil([&] { return guide->isVisible() && QTest::qWaitForWindowExposed(guide, 50); }));
    QTest::qWait(200);
    shootSurface(guide->frameGeometry(), QStringLiteral("screen-access"), guide->geometry());
    expectDesktopWords(textsOf(guide), "screen-access guide");
    guide->close();
}

TEST_F(LinuxFace, ContextMenusOfThePanelAndTheRecentCardsAreDark)
{
    // A screen capture brings up its panel.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
    PanelThumbnailView *thumbnail = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The panel's window is recognised by the view inside it; the search repeats because
            // the capture takes a while to bring it up, hence the 10 seconds.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *panel = w->findChild<CapturePanelView *>(); panel && w->isVisible())
                    thumbnail = panel->thumbnail();
            return thumbnail && QTest::qWaitForWindowExposed(thumbnail->window(), 50);
        },
        10000))
        << "no capture panel";
    QTest::qWait(400);
    // This menu blocks in its own event loop while open, so it is checked and closed from within;
    // the card's menu below does not and can be handled step by step.
    shootModalMenu(thumbnail->mapToGlobal(thumbnail->rect().center()), QStringLiteral("panel-menu"));

    ASSERT_TRUE(application->history());
    application->windows().openRecent();
    QWidget *recent = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        recent = application->windows().recentWindow();
        return recent && recent->isVisible() && QTest::qWaitForWindowExposed(recent, 50);
    }));
    auto *view = recent->findChild<RecentView *>();
    ASSERT_TRUE(view);
    // The grid may fill after the window shows, and first() on an empty list is not allowed.
    ASSERT_TRUE(waitUntil([&] { return !view->grid()->cells().isEmpty(); }));
    QTest::qWait(300);
    RecentCell *card = view->grid()->cells().first();
    test::clickAt(card->mapToGlobal(card->rect().center()), 3);
    QMenu *menu = popup();
    ASSERT_TRUE(menu) << "no card menu";
    QTest::qWait(200);
    expectDesktopWords(textsOf(menu), "card menu");
    QStringList items;
    for (QAction *action : menu->actions())
        items << action->text();
    // The desktop's wording for the command; the word check alone would also pass if the item were
    // missing.
    EXPECT_TRUE(items.contains(QStringLiteral("Show in Files")));
    shootSurface(recent->frameGeometry().united(menu->geometry()), QStringLiteral("recent-card-menu"),
                 menu->geometry());
    // The card's menu deletes itself when it closes.
    const QPointer<QMenu> open(menu);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    // Either outcome counts as closed: the menu already deleted, or still there but hidden.
    waitUntil([&] { return !open || !open->isVisible(); });
    recent->close();
}

} // namespace

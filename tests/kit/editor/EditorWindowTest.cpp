// Editor windows on a real X server under a window manager: size and place, the menu bar's keys sent
// with xdotool, closing during an upload, the drag-out onto another window, and pictures of it all.

#include "DropTarget.h"
#include "FakeUploader.h"
#include "TestEnv.h"
#include "UserDefaults.h"
#include "Wait.h"
#include "Xdotool.h"
#include "delivery/UploadDelivery.h"
#include "editor/CanvasView.h"
#include "editor/CursorReadout.h"
#include "editor/DragOutView.h"
#include "editor/EditorModel.h"
#include "editor/EditorStatusBar.h"
#include "editor/EditorToolRail.h"
#include "editor/EditorTopBar.h"
#include "editor/EditorView.h"
#include "editor/StrokeButton.h"
#include "editor/Swatch.h"
#include "export/ExportService.h"
#include "preferences/AppSettings.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDIconButton.h"
#include "theme/HUDLabel.h"
#include "theme/HUDTextLine.h"
#include "theme/ToolTips.h"
#include "windows/AppWindows.h"

#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Opens editors through AppWindows with a fake host and works them with keys and pointer movements
// sent through the X server, so focus, shortcuts and stacking take part as they do for a user.
// screenshotLike() paints the picture they show. A test calls open(), which waits until the window
// is active, sends input, and then waits for the model, the widgets or the save folder to show the
// effect. The wait matters because xdotool's keys go to whichever window has the focus. The window
// size test is plain arithmetic and opens nothing.
QImage screenshotLike(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x1d, 0x23, 0x2b));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, w, h / 14), QColor(0x2b, 0x33, 0x3d));
    // Nine bars of different lengths stand in for lines of text. At a width of 800 the last one is
    // 400 + 296 % 266, which is 430 wide. The lengths come from whole-number arithmetic, so the
    // same size gives the same picture; w has to be at least 3, or the remainder would divide by
    // zero.
    for (int i = 0; i < 9; ++i)
        p.fillRect(QRect(w / 12, h / 8 + i * h / 11, w / 2 + (i * 37) % (w / 3), h / 40), QColor(0x8a, 0x99, 0xa6));
    p.fillRect(QRect(w * 2 / 3, h / 5, w / 4, h / 2), QColor(0x3b, 0x82, 0xc4));
    return image;
}

// The rest of the application as the windows see it: a fake account whose uploads are recorded.
class FakeHost : public AppWindows::Host {
public:
    // Shared with the windows, so a test can look up a recorded call here and finish it by hand.
    std::shared_ptr<FakeUploader> uploader = std::make_shared<FakeUploader>();
    std::vector<QString> delivered;
    // Returns the same uploader at each call, so uploads from several windows land in one list of
    // calls.
    std::shared_ptr<const Uploader> makeUploader() override { return uploader; }
    // Takes the place of copying the link: it records the address and answers with a fixed
    // message. A second delivery of one upload would show as a second entry in delivered.
    QCoro::Task<QString> deliverUpload(const UploadResult &result, const std::optional<QImage> &,
                                       const std::optional<CaptureRecord> &) override
    {
        delivered.push_back(result.url.toString());
        return UploadDelivery::ready(QStringLiteral("Link copied"));
    }
    void checkForUpdates() override {}
    QWidget *makeSettingsContent() override { return new QWidget; }
    QWidget *makeRecentContent() override { return new QWidget; }
    void refreshRecentCaptures() override {}
    void permissionGranted() override {}
};

// Members are declared in the order they depend on each other: the settings file lies in dir,
// settings uses defaults, and windows is built from host and settings. Destruction runs the other
// way round, so the windows go first, while what they were given still exists, and the folder goes
// last.
class EditorWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{QDir(dir.path()).filePath(QStringLiteral("settings.json"))};
    AppSettings settings{defaults};
    FakeHost host;
    std::unique_ptr<AppWindows> windows;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without a display a test
        // stops here with a clear cause.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        // Saves go into the test's own temporary folder, which starts without files; the tests
        // count the files in it.
        settings.setSaveFolder(QDir(dir.path()).filePath(QStringLiteral("Saved")));
        windows = std::make_unique<AppWindows>(host, settings, [] { return nullptr; }, ExportService::shared());
    }

    // Opens an editor and returns once it is exposed and active. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    EditorWindowController *open(QImage image, double scale)
    {
        EditorWindowController *editor = windows->openEditor(image, scale, std::nullopt);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == editor->window(); }));
        // The condition is never true, so this is a plain pause of 150 ms for the window manager
        // to settle, and its result does not matter.
        waitUntil([] { return false; }, 150);
        return editor;
    }

    // Sends a key combination to the focused window, after checking that it is the one meant;
    // otherwise the keys would end up elsewhere. The pause afterwards gives the events time to
    // travel through the X server and be handled. A failed ASSERT leaves this helper, not the test
    // that called it.
    void keys(QWidget *window, const QString &combo)
    {
        ASSERT_EQ(QApplication::activeWindow(), window);
        xdotool({QStringLiteral("key"), combo});
        QTest::qWait(100);
    }

    // Searches the whole tree below the window and gives 0 when there is no menu bar, so callers
    // can add the result without a check.
    static int menuBarHeight(QWidget *window)
    {
        auto *bar = window->findChild<QMenuBar *>();
        return bar ? bar->height() : 0;
    }

    void shot(QWidget *window, const QString &name)
    {
        QDir().mkpath(outputDir());
        ASSERT_TRUE(window->grab().save(QDir(outputDir()).filePath(name)));
    }
};

} // namespace

TEST(EditorWindowSize, FromTheImageAndTheVisibleFrame)
{
    struct Case {
        QSize image;
        double scale;
        QSizeF visible;
        QSizeF expected;
    };
    // The editor wants the image in points plus 152 across and 174 down: 1000 × 500 at scale 1
    // gives 1152 × 674. It is raised to at least 960 × 620, as for 800 × 500 at scale 2, which
    // asks for only 552 × 424. Last comes a cap of 86 percent of the visible frame: 0.86 × 1440 is
    // 1238.4. The cap wins over the minimum, so on 1024 × 640 the window is 880.64 × 550.4.
    const Case cases[] = {
        {{800, 500}, 2, {1440, 875}, {960, 620}},
        {{3000, 2000}, 1, {1440, 875}, {1238.4, 752.5}},
        {{1000, 500}, 1, {1440, 875}, {1152, 674}},
        {{100, 100}, 1, {1024, 640}, {880.64, 550.4}},
    };
    for (const Case &c : cases) {
        const QSizeF size = EditorWindowController::windowSize(c.image, c.scale, c.visible);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9);
    }
    // The window is centred in the visible frame and not on the screen, so the frame's own offset
    // counts: x is (1440 − 960) / 2 = 240, and y is 25 + (875 − 620) / 2 = 152.5.
    const QRectF frame = EditorWindowController::windowFrame({800, 500}, 2, QRectF(0, 25, 1440, 875));
    EXPECT_EQ(frame, QRectF(240, 152.5, 960, 620));
}

TEST_F(EditorWindow, OpensSizedAndCentredOnTheScreenUnderThePointer)
{
    EditorWindowController *editor = open(screenshotLike(800, 500), 2);
    QWidget *window = editor->window();
    const QRect available = window->screen()->availableGeometry();
    // The editor's sizes are its content's; the menu bar comes on top.
    const int bar = menuBarHeight(window);
    EXPECT_GT(bar, 0);
    EXPECT_EQ(editor->view()->size(), QSize(960, 620));
    EXPECT_EQ(window->size(), QSize(960, 620 + bar));
    EXPECT_NEAR(window->geometry().center().x(), available.center().x(), 2);
    EXPECT_NEAR(window->geometry().center().y(), available.center().y(), 40) << "the frame adds a title bar";
    // The least size has the menu bar added too, or the bar would take its height from the 520
    // meant for the content.
    EXPECT_EQ(window->minimumSize(), QSize(820, 520 + bar));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Lumenframe — ")));
    EXPECT_EQ(QApplication::focusWidget(), editor->view()->canvas()) << "the canvas takes the keyboard";

    EditorWindowController *big = open(screenshotLike(3000, 2000), 1);
    // 3000 × 2000 is meant to be larger than the screen allows, so the cap applies. Widgets have
    // whole-pixel sizes, hence the tolerance of 1.
    EXPECT_NEAR(big->view()->width(), 0.86 * available.width(), 1);
    EXPECT_NEAR(big->view()->height(), 0.86 * available.height(), 1);
}

TEST_F(EditorWindow, ACaptureWithRoomOpensAtOneHundredPercent)
{
    // 1000 × 500 at scale 1 wants a 1152 × 674 editor, which the screen has room for.
    EditorWindowController *editor = open(screenshotLike(1000, 500), 1);
    // The readout's zoom is above 0 only once the canvas has worked it out, so reading it at once
    // could give the value from before the first layout.
    ASSERT_TRUE(waitUntil([&] { return editor->model().readout().zoom() > 0; }));
    EXPECT_EQ(editor->view()->size(), QSize(1152, 674));
    // Compared as a double and not by the label alone, because a zoom of 0.998 would also read
    // "zoom 100%" while the picture is slightly resampled.
    EXPECT_DOUBLE_EQ(editor->model().readout().zoom(), 1.0);
    EXPECT_EQ(editor->view()->statusBar()->zoomLabel()->text(), QStringLiteral("zoom 100%"));
    shot(editor->window(), QStringLiteral("editor-window-at-100.png"));
}

TEST_F(EditorWindow, AtTheLeastSizeEveryControlOfTheRailCanBeReached)
{
    EditorWindowController *editor = open(screenshotLike(800, 500), 2);
    QWidget *window = editor->window();
    // The window manager carries out the resize later, so the new size is waited for; the pause
    // after it is for the rail's layout.
    window->resize(window->minimumSize());
    ASSERT_TRUE(waitUntil([&] { return window->size() == window->minimumSize(); }));
    QTest::qWait(200);
    EditorToolRail *rail = editor->view()->toolRail();
    // Gathers the tools, the eight swatches and the stroke sizes in one list, so a control pushed
    // out at the foot of the rail fails under its own tooltip.
    QList<QWidget *> controls;
    for (EditorTool tool : EditorTools::allCases)
        controls << rail->toolButton(tool);
    for (int i = 0; i < 8; ++i)
        controls << rail->swatch(i);
    for (StrokeSize size : StrokeSizes::allCases)
        controls << rail->strokeButton(size);
    for (QWidget *control : controls) {
        SCOPED_TRACE(control->toolTip().toStdString());
        EXPECT_TRUE(control->isVisible());
        // geometry() is in the parent's coordinates, so comparing it with the rail's rect relies
        // on the controls being direct children of the rail. The next check keeps the centre at
        // least 8 pixels above the lower edge, which leaves enough of the control to hit.
        EXPECT_TRUE(rail->rect().contains(control->geometry().center()));
        EXPECT_LE(control->geometry().center().y(), rail->height() - 8);
    }
    shot(window, QStringLiteral("editor-window-least-size.png"));

    // The last stroke button answers the pointer.
    QWidget *large = rail->strokeButton(StrokeSize::large);
    // The click is sent to a point on the screen and not to the widget, so anything lying over the
    // button would take it and the stroke would not change.
    const QPoint centre = large->mapToGlobal(large->rect().center());
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    QTest::qWait(50);
    xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] { return editor->model().stroke() == StrokeSize::large; }));
}

TEST_F(EditorWindow, TheStatusBarCutsHintsAtWordsAndTheLinkInItsMiddle)
{
    EditorWindowController *editor = open(screenshotLike(800, 500), 2);
    QWidget *window = editor->window();
    EditorStatusBar *status = editor->view()->statusBar();
    EditorModel &model = editor->model();
    // A pixel readout is shown in the bar as well, so the hints are measured with that much less
    // room.
    model.readout().setPixel(Point{1234, 567});
    // 960 is the editor's usual width, where hints must fit whole, and 820 is its least width,
    // where they may be shortened.
    for (const int width : {960, 820}) {
        window->resize(width, window->height());
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; }));
        for (EditorTool tool : EditorTools::allCases) {
            model.setTool(tool);
            QTest::qWait(20);
            // The tool's hint in the desktop's key notation.
            const QString hint = status->hintLabel()->text();
            const QString shown = status->hintLabel()->shownText();
            SCOPED_TRACE((QString::number(width) + QStringLiteral(": ") + shown).toStdString());
            ASSERT_FALSE(hint.isEmpty());
            if (width == 960) EXPECT_EQ(shown, hint) << "the editor's usual width has room for every hint";
            // The checks below are for a shortened hint alone; one that fits has nothing more to
            // prove.
            if (shown == hint) continue;
            ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
            const QString kept = shown.chopped(1);
            EXPECT_TRUE(hint.startsWith(kept));
            // The character after the cut must not belong to a word. For a hint "Drag to draw",
            // "Drag to…" passes because a space comes next, while "Drag to dr…" fails on the "a".
            // The size is compared first so that at() stays inside the string.
            EXPECT_TRUE(kept.size() < hint.size() && !hint.at(kept.size()).isLetterOrNumber()) << "a word was cut";
            EXPECT_EQ(status->hintLabel()->toolTip(), ToolTips::plain(hint));
        }
        if (width == 960) shot(window, QStringLiteral("editor-window-status-960.png"));
    }

    // The window is still at 820 from the last round of the loop, so the long link is tried where
    // room is shortest.
    const QString link = QStringLiteral("127.0.0.1:8443/i/AOlpZ3xKq9TfW2mBvR7nYc4dHs8Lj6Ue1.png");
    model.showFlash(QStringLiteral("Uploaded · link copied"), true, link);
    QTest::qWait(300);
    const QString shownLink = status->flashLinkLabel()->shownText();
    SCOPED_TRACE(shownLink.toStdString());
    ASSERT_TRUE(status->flashLinkLabel()->isVisible());
    if (shownLink != link) {
        const qsizetype cut = shownLink.indexOf(QStringLiteral("…"));
        // indexOf() gives -1 without an ellipsis and 0 when nothing stands before it; both would
        // mean the start of the link is lost.
        ASSERT_GT(cut, 0) << "the link is cut in its middle";
        // What is left of the ellipsis must begin the link and what is right of it must end it, so
        // host and file ending both stay readable and the tooltip carries the rest.
        EXPECT_TRUE(link.startsWith(shownLink.left(cut)));
        EXPECT_TRUE(link.endsWith(shownLink.mid(cut + 1)));
        EXPECT_TRUE(shownLink.endsWith(QStringLiteral(".png")));
        EXPECT_EQ(status->flashLinkLabel()->toolTip(), ToolTips::plain(link));
    }
    shot(window, QStringLiteral("editor-window-status-link.png"));
}

TEST_F(EditorWindow, MenuBarKeysReachTheFocusedEditor)
{
    EditorWindowController *editor = open(screenshotLike(800, 500), 2);
    EditorModel &model = editor->model();
    // Two marks, so that two undos empty the document and one redo brings back exactly the first;
    // the single mark left is what the later counts start from.
    model.add(Annotation(AnnotationKind::rectangle(Rect(100, 100, 200, 120)), Palette::danger, 7));
    model.add(Annotation(AnnotationKind::arrow({600, 400}, {420, 240}), Palette::yellow, 7));
    keys(editor->window(), QStringLiteral("ctrl+z"));
    EXPECT_EQ(model.state().annotations.size(), 1u);
    keys(editor->window(), QStringLiteral("ctrl+z"));
    EXPECT_TRUE(model.state().annotations.empty());
    keys(editor->window(), QStringLiteral("ctrl+shift+z"));
    EXPECT_EQ(model.state().annotations.size(), 1u);

    keys(editor->window(), QStringLiteral("ctrl+s"));
    const QDir saved(settings.saveFolder());
    ASSERT_TRUE(waitUntil([&] { return saved.entryList(QDir::Files).size() == 1; }));
    EXPECT_EQ(saved.entryList(QDir::Files)[0], model.suggestedFileName());
    keys(editor->window(), QStringLiteral("ctrl+s"));
    // The document has not changed between the two saves, so the suggested name is already taken;
    // the second save has to find another name and leave the first file alone.
    ASSERT_TRUE(waitUntil([&] { return saved.entryList(QDir::Files).size() == 2; })) << "a second Save adds a file";

    // In the text field the keys are the field's own.
    model.setTool(EditorTool::text);
    CanvasView *canvas = editor->view()->canvas();
    // Goes from image pixels to the canvas and then to the screen, so the click hits the image
    // point whatever the zoom and the window's place are.
    const Point at = canvas->toView(Point{200, 300});
    const QPoint onScreen = canvas->mapToGlobal(QPoint(int(at.x), int(at.y)));
    xdotool({QStringLiteral("mousemove"), QString::number(onScreen.x()), QString::number(onScreen.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    // The field exists only once the canvas has handled the click, and typing sooner would send
    // the letters to the canvas as tool keys.
    ASSERT_TRUE(waitUntil([&] { return canvas->textField() != nullptr; }));
    xdotool({QStringLiteral("type"), QStringLiteral("Hi there")});
    ASSERT_TRUE(waitUntil([&] { return canvas->textField()->text() == QStringLiteral("Hi there"); }));
    // The undo clears the whole typed text, which is why the mark below reads "Look" and not "Hi
    // thereLook".
    keys(editor->window(), QStringLiteral("ctrl+z"));
    EXPECT_EQ(model.state().annotations.size(), 1u) << "Ctrl+Z undid the typing, not a mark";
    xdotool({QStringLiteral("type"), QStringLiteral("Look")});
    // Return ends the typing and adds the text to the document as the second mark.
    keys(editor->window(), QStringLiteral("Return"));
    ASSERT_EQ(model.state().annotations.size(), 2u);
    EXPECT_EQ(model.state().annotations.back().kind.as<AnnotationKind::Text>()->string, QStringLiteral("Look"));

    keys(editor->window(), QStringLiteral("ctrl+w"));
    EXPECT_TRUE(waitUntil([&] { return windows->editors().isEmpty(); }));
}

TEST_F(EditorWindow, TheKeysWorkAsSoonAsAMenuClosesWithEscape)
{
    EditorWindowController *editor = open(screenshotLike(800, 500), 2);
    QWidget *window = editor->window();
    EditorModel &model = editor->model();
    model.add(Annotation(AnnotationKind::arrow({600, 400}, {420, 240}), Palette::yellow, 7));
    auto *bar = window->findChild<QMenuBar *>();
    ASSERT_TRUE(bar);
    // Compares the whole title and gives null when nothing matches, which the callers assert on.
    const auto menuTitled = [&](const QString &title) -> QAction * {
        for (QAction *action : bar->actions())
            if (action->text() == title) return action;
        return nullptr;
    };
    // Opens a menu of the bar with the pointer, as a user glancing at it does, and sends it away with
    // Escape.
    const auto glanceAt = [&](const QString &title) {
        // The menu must be seen open before Escape is sent. An Escape that came too early would go
        // to the canvas, and the menu would then stay open.
        QAction *menu = menuTitled(title);
        ASSERT_TRUE(menu && menu->menu()) << title.toStdString();
        const QPoint at = bar->mapToGlobal(bar->actionGeometry(menu).center());
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return menu->menu()->isVisible(); })) << title.toStdString();
        QTest::qWait(100);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(waitUntil([&] { return !menu->menu()->isVisible(); }));
        QTest::qWait(100);
    };

    glanceAt(QStringLiteral("Edit"));
    shot(window, QStringLiteral("editor-window-after-a-menu.png"));
    // Nothing is clicked between the menu closing and these keys, so they work only if the focus
    // and the commands are back by themselves. keys() also checks that the editor's window is
    // still the active one.
    keys(window, QStringLiteral("ctrl+s"));
    const QDir saved(settings.saveFolder());
    EXPECT_TRUE(waitUntil([&] { return saved.entryList(QDir::Files).size() == 1; })) << "Ctrl+S saved nothing";

    glanceAt(QStringLiteral("File"));
    // Undoes the arrow, the document's only mark, so an empty list proves the key arrived.
    keys(window, QStringLiteral("ctrl+z"));
    EXPECT_TRUE(model.state().annotations.empty()) << "Ctrl+Z undid nothing";
    // A tool's letter reaches the canvas too.
    keys(window, QStringLiteral("r"));
    EXPECT_EQ(model.tool(), EditorTool::rectangle);

    // The menu shows its commands as the keys find them: on.
    glanceAt(QStringLiteral("Edit"));
    QAction *file = menuTitled(QStringLiteral("File"));
    const QPoint at = bar->mapToGlobal(bar->actionGeometry(file).center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return file->menu()->isVisible(); }));
    QTest::qWait(100);
    // A command left disabled by the earlier glance would still be off here, so the items are read
    // while the menu is open.
    for (QAction *item : file->menu()->actions())
        if (!item->isSeparator()) EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    QDir().mkpath(outputDir());
    // The open menu is a window of its own and would be missing from a grab of the editor. The
    // screen is read instead, over the area that covers both.
    const QRect area = window->frameGeometry().united(file->menu()->geometry());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QDir(outputDir()).filePath(QStringLiteral("editor-window-file-menu-after-a-menu.png")));
    // An open menu holds the keyboard, so it is closed before Ctrl+W is sent.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !file->menu()->isVisible(); }));
    QTest::qWait(100);

    keys(window, QStringLiteral("ctrl+w"));
    EXPECT_TRUE(waitUntil([&] { return windows->editors().isEmpty(); })) << "Ctrl+W closed nothing";
}

TEST_F(EditorWindow, ClosingDuringAnUploadStillDeliversItsResultOnce)
{
    EditorWindowController *editor = open(screenshotLike(400, 300), 1);
    // Becomes null when the controller is destroyed, which lets the test follow its life after the
    // window has closed.
    const QPointer<EditorWindowController> controller(editor);
    editor->model().upload();
    // The fake uploader keeps the call open until succeed() is called, so the window can be closed
    // in the middle of the upload.
    ASSERT_TRUE(waitUntil([&] { return host.uploader->calls.size() == 1; }));
    editor->window()->close();
    // The editor leaves the list at once, while its controller lives on until a later turn of the
    // event loop; destroying it inside its own close would pull it away from under the running
    // handler.
    EXPECT_TRUE(windows->editors().isEmpty());
    EXPECT_TRUE(controller) << "not destroyed inside its own close";
    EXPECT_TRUE(waitUntil([&] { return controller.isNull(); }));
    // The upload ends after the controller is gone, so the delivery has to get by without it.
    host.uploader->calls[0].succeed(resultFor(QStringLiteral("https://i.example.test/closed.png")));
    ASSERT_TRUE(waitUntil([&] { return host.delivered.size() == 1; }));
    // Leaves time for a second delivery to arrive before the list is compared.
    QTest::qWait(50);
    EXPECT_EQ(host.delivered, (std::vector<QString>{QStringLiteral("https://i.example.test/closed.png")}));
}

TEST_F(EditorWindow, PicturesOfTheEditorWithMarksAndTheCropChrome)
{
    EditorWindowController *editor = open(screenshotLike(1600, 1000), 2);
    EditorModel &model = editor->model();
    // The marks are added in a fixed order because the selection below picks annotations[1], the
    // rectangle.
    model.add(Annotation(AnnotationKind::pixelate(Rect(700, 330, 420, 200)), Palette::danger, 7));
    model.add(Annotation(AnnotationKind::rectangle(Rect(140, 160, 620, 260)), Palette::danger, 7));
    model.add(Annotation(AnnotationKind::arrow({900, 700}, {700, 440}), Palette::yellow, 7));
    model.add(Annotation(AnnotationKind::text({160, 480}, QStringLiteral("Check this"), 34), Palette::white, 7));
    std::vector<Point> stroke;
    // Forty points, 12 pixels apart from x 200 to 668, in a wave of 30 pixels above and below y
    // 760.
    for (int i = 0; i < 40; ++i)
        stroke.push_back({200.0 + i * 12, 760 + 30 * std::sin(i / 4.0)});
    model.add(Annotation(AnnotationKind::marker(stroke), Palette::cyan, 7));
    model.setTool(EditorTool::select);
    model.setSelection(model.state().annotations[1].id);
    model.showFlash(QStringLiteral("Saved · Lumenframe 2026-12-16 at 10.00.00.png"), true);
    QTest::qWait(300);
    shot(editor->window(), QStringLiteral("editor-window.png"));

    // Keeps the same marks and adds the crop in one step. The crop tool then shows the crop's
    // frame over the picture, and going back to select shows the cropped result.
    model.commit(EditorState(model.state().annotations, Rect(100, 120, 1300, 760)));
    model.setTool(EditorTool::crop);
    QTest::qWait(300);
    shot(editor->window(), QStringLiteral("editor-window-crop.png"));
    model.setTool(EditorTool::select);
    QTest::qWait(300);
    shot(editor->window(), QStringLiteral("editor-window-cropped.png"));
    EXPECT_TRUE(editor->view()->topBar()->uncropButton()->isVisible());
}

TEST_F(EditorWindow, DragOutDeliversTheFlattenedPngToAnotherWindow)
{
    EditorWindowController *editor = open(screenshotLike(800, 500), 2);
    editor->model().add(Annotation(AnnotationKind::rectangle(Rect(100, 100, 200, 120)), Palette::danger, 7));
    // With the editor 960 wide at the left edge and the target starting at x 1200, neither window
    // covers the other, so press and drop both hit what they are aimed at.
    editor->window()->move(0, 40);
    DropTarget target;
    target.setGeometry(1200, 300, 500, 400);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    QTest::qWait(300);

    DragOutView *thumb = editor->view()->topBar()->dragOut();
    const QPoint from = thumb->mapToGlobal(thumb->rect().center());
    const QPoint to = target.mapToGlobal(target.rect().center());
    // The drag runs its own loop inside the press: the pointer is moved by a process of its own.
    QProcess pointer;
    ASSERT_TRUE(startPointerDrag(pointer, from, to, QPoint(10, 10), 0.2));
    ASSERT_TRUE(waitUntil([&] { return !target.dropped.isEmpty(); }, 10000));
    // Lets the pointer process finish before the checks. The result is not used: the drop has
    // already happened, and the wait is only for the helper to end.
    waitUntil([&] { return pointer.state() == QProcess::NotRunning; }, 5000);
    ASSERT_EQ(target.dropped.size(), 1);
    QFile file(target.dropped[0].toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *editor->model().pngData());
    // The message appears after the drag has ended on the editor's side, which can be later than
    // the drop in the target, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return editor->model().flash().has_value(); }));
    EXPECT_TRUE(editor->model().flash()->text.startsWith(QStringLiteral("Dropped · ")));
}

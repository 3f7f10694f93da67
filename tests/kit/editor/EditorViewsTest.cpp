// The views around the canvas: what the top bar, the rail, the status bar, the upload button and the
// drag-out thumbnail show for a model's state.

#include "FakeUploader.h"
#include "PressAndMove.h"
#include "TestEnv.h"
#include "Wait.h"
#include "editor/CursorReadout.h"
#include "editor/DragOutView.h"
#include "editor/EditorModel.h"
#include "editor/EditorStatusBar.h"
#include "editor/EditorToolRail.h"
#include "editor/EditorTopBar.h"
#include "editor/EditorView.h"
#include "editor/StrokeButton.h"
#include "editor/Swatch.h"
#include "editor/UploadButton.h"
#include "export/ExportService.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDChip.h"
#include "theme/HUDIconButton.h"
#include "theme/HUDLabel.h"
#include "theme/HUDTextLine.h"
#include "theme/Theme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Builds an EditorView, the real widget tree, over a model with a fake uploader, then changes the
// model or clicks a control and reads the result from the other side. Texts and enabled states are
// checked straight after the change, so the views must follow the model within the same call; the
// drag-out thumbnail is the exception and is waited for. Several tests leave the view unshown and
// therefore ask isHidden(), which reflects a widget's own flag, where isVisible() would be false
// throughout.
class EditorViews : public ::testing::Test {
protected:
    std::shared_ptr<FakeUploader> uploader = std::make_shared<FakeUploader>();
    // The initialiser calls make(), which reads uploader, so uploader has to stay declared above
    // it; view in turn has to come after model.
    std::shared_ptr<EditorModel> model = make(1920, 1080, 1.5);
    std::unique_ptr<EditorView> view = std::make_unique<EditorView>(model);

    // The fixed date and time end up in the suggested file name: 2026-12-16 07:08:09 becomes
    // "Lumenframe 2026-12-16 at 07.08.09.png", which the drag-out test compares in full.
    std::shared_ptr<EditorModel> make(int w, int h, double scale)
    {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkBlue);
        return EditorModel::create(image, scale, std::nullopt, uploader, QDateTime(QDate(2026, 12, 16), QTime(7, 8, 9)),
                                   ExportService::shared());
    }
    EditorTopBar &top() { return *view->topBar(); }
    EditorStatusBar &status() { return *view->statusBar(); }
};

} // namespace

TEST_F(EditorViews, TopBarFollowsTheDocument)
{
    EXPECT_EQ(top().kindChip()->text(), QStringLiteral("capture"));
    EXPECT_EQ(top().outputSizeLabel()->text(), QStringLiteral("1920 × 1080 px"));
    EXPECT_FALSE(top().undoButton()->isEnabled());
    EXPECT_FALSE(top().redoButton()->isEnabled());
    EXPECT_TRUE(top().uncropButton()->isHidden());

    // A crop changes the size of the output, shown in the top bar, while the status bar goes on
    // showing the size of the whole image.
    model->commit(EditorState({}, Rect(10, 10, 640, 480)));
    EXPECT_EQ(top().outputSizeLabel()->text(), QStringLiteral("640 × 480 px"));
    EXPECT_EQ(status().imageSizeLabel()->text(), QStringLiteral("1920 × 1080 px"));
    EXPECT_FALSE(top().uncropButton()->isHidden());
    EXPECT_TRUE(top().undoButton()->isEnabled());
    EXPECT_FALSE(top().redoButton()->isEnabled());
    // Uncrop is an undoable step of its own: it takes the crop away, and the Undo that follows
    // brings back the 640 × 480 crop instead of undoing the commit before it.
    top().uncropButton()->click();
    EXPECT_TRUE(top().uncropButton()->isHidden());
    top().undoButton()->click();
    EXPECT_EQ(model->state().crop, Rect(10, 10, 640, 480));
    EXPECT_TRUE(top().redoButton()->isEnabled());
    EXPECT_EQ(top().undoButton()->help(), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_EQ(top().saveButton()->toolTip(), QStringLiteral("Save PNG (Ctrl+S)"));
    EXPECT_EQ(top().copyButton()->toolTip(), QStringLiteral("Copy PNG (Ctrl+C)"));
}

// The bar's paddings and spacings hold between what its items draw: a component that draws beyond its
// frame (brackets, glows) is measured by its frame.
TEST_F(EditorViews, TopBarItemsStandTenPointsApartFromWhatTheyDraw)
{
    view->resize(1280, 720);
    view->show();
    // Gives a widget's frame in the top bar's coordinates, with the overhang taken off all four
    // sides. A widget at x 100 and 40 wide with an overhang of 6 has a frame that starts at 106
    // and is 28 wide.
    const auto frameOf = [this](QWidget *widget, int overhang) {
        return QRect(widget->mapTo(&top(), QPoint(0, 0)), widget->size())
            .adjusted(overhang, overhang, -overhang, -overhang);
    };
    // The cropped round comes first so that resetCrop() has a crop to take away, and the second
    // round measures the bar after the Uncrop button has left it.
    for (const bool cropped : {true, false}) {
        SCOPED_TRACE(cropped ? "with Uncrop" : "without Uncrop");
        if (cropped)
            model->commit(EditorState({}, Rect(10, 10, 640, 480)));
        else
            model->resetCrop();
        // Showing or hiding Uncrop only marks the layout as out of date; activating it places the
        // items now, without waiting for a turn of the event loop.
        top().layout()->activate();
        struct Item {
            const char *name;
            QWidget *widget;
            int overhang;
        };
        QList<Item> items{{"undo", top().undoButton(), HUDIconButton::overhang},
                          {"redo", top().redoButton(), HUDIconButton::overhang}};
        // A hidden Uncrop is left out of the list, so the gap measured next to Redo is the one to
        // the divider. If the layout kept room for the hidden button, that gap would be more than
        // 10.
        if (cropped) items.append({"uncrop", top().uncropButton(), HUDButtonStyle::overhang});
        items.append({{"divider", top().divider(), 0},
                      {"thumbnail", top().dragOut(), DragOutView::overhang},
                      {"save", top().saveButton(), HUDButtonStyle::overhang},
                      {"copy", top().copyButton(), HUDButtonStyle::overhang},
                      {"upload", top().uploadButton(), HUDButtonStyle::overhang}});
        EXPECT_EQ(top().uncropButton()->isVisible(), cropped);
        for (qsizetype i = 1; i < items.size(); ++i) {
            const QRect before = frameOf(items[i - 1].widget, items[i - 1].overhang);
            const QRect after = frameOf(items[i].widget, items[i].overhang);
            // QRect::right() is the last column inside the rectangle, hence the + 1. An item at x
            // 10 and 20 wide has right() 29, so the next one has to start at 40.
            EXPECT_EQ(after.left() - (before.right() + 1), 10) << items[i - 1].name << " to " << items[i].name;
            // Whole-pixel positions can miss the middle by half a pixel: a 29 high item in a 48
            // high bar sits at y 9, with its centre at 23.5 and not 24.
            EXPECT_NEAR(QRectF(after).center().y(), top().height() / 2.0, 0.5) << items[i].name << " is centred";
        }
        // Padded 12 on the leading side, nothing kept for title-bar buttons, and 14 on the trailing side.
        EXPECT_EQ(frameOf(top().kindChip(), 0).left(), 12);
        EXPECT_EQ(top().width() - (frameOf(top().uploadButton(), HUDButtonStyle::overhang).right() + 1), 14);
    }
    view->grab().save(outputDir() + QStringLiteral("/editor-top-bar.png"));
}

TEST_F(EditorViews, StatusBarReadouts)
{
    EXPECT_EQ(status().scaleLabelView()->text(), QStringLiteral("@1.5x"));
    EXPECT_EQ(EditorStatusBar::scaleLabel(2), QStringLiteral("@2x"));
    EXPECT_EQ(EditorStatusBar::scaleLabel(1), QStringLiteral("@1x"));
    // 0.3333 is 33.33 percent and is shown without decimals.
    EXPECT_EQ(EditorStatusBar::zoomText(0.3333), QStringLiteral("zoom 33%"));
    EXPECT_EQ(EditorStatusBar::zoomText(1), QStringLiteral("zoom 100%"));
    EXPECT_TRUE(status().pixelLabel()->isHidden());
    // The coordinates are cut down to the pixel that holds the point and padded to four digits:
    // 7.9 gives 0007, where rounding would give 0008.
    model->readout().setPixel(Point{7.9, 12.2});
    EXPECT_FALSE(status().pixelLabel()->isHidden());
    EXPECT_EQ(status().pixelLabel()->text(), QStringLiteral("x 0007  y 0012"));
    // An empty pixel stands for no position to show, and the label is hidden instead of keeping
    // its last text.
    model->readout().setPixel(std::nullopt);
    EXPECT_TRUE(status().pixelLabel()->isHidden());
    model->add(Annotation(AnnotationKind::rectangle(Rect(0, 0, 10, 10)), Palette::danger, 3));
    EXPECT_EQ(status().marksLabel()->text(), QStringLiteral("1 marks"));

    EXPECT_EQ(status().toolLabel()->text(), QStringLiteral("Arrow"));
    model->showFlash(QStringLiteral("Saved · a.png"), true);
    EXPECT_TRUE(status().showsFlash());
    // The message is split after its " · ": the first label keeps the dot, the second takes the
    // rest.
    EXPECT_EQ(status().flashLabel()->text(), QStringLiteral("Saved ·"));
    EXPECT_EQ(status().flashNameLabel()->text(), QStringLiteral("a.png"));
    EXPECT_EQ(status().flashLabel()->color(), HUD::green());
    // The second argument picks the colour, green for true and danger for false; the third goes to
    // a label of its own.
    model->showFlash(QStringLiteral("Upload failed · offline"), false, QStringLiteral("i.example.test/x"));
    EXPECT_EQ(status().flashLabel()->color(), HUD::danger());
    EXPECT_EQ(status().flashLinkLabel()->text(), QStringLiteral("i.example.test/x"));
}

// The flash's own words are in the bar's capitals; a file name or a reason after them reads as written.
TEST_F(EditorViews, TheSaveFlashShowsTheFileNameAsItIsOnDisk)
{
    // An empty asWritten means the flash has no second part, so the name label must be hidden. The
    // words are compared through shownText(), which is what the label displays in capitals; text()
    // keeps the case it was given.
    const struct {
        const char *flash;
        bool ok;
        const char *words;
        const char *asWritten;
    } cases[] = {
        {"Saved · Lumenframe 2026-12-17 at 10.55.49 2.png", true, "SAVED ·", "Lumenframe 2026-12-17 at 10.55.49 2.png"},
        {"Dropped · Lumenframe 2026-12-17 at 10.55.49.png", true, "DROPPED ·", "Lumenframe 2026-12-17 at 10.55.49.png"},
        {"Save failed · No permission to write to ~/Pictures/Lumenframe", false, "SAVE FAILED ·",
         "No permission to write to ~/Pictures/Lumenframe"},
        {"Could not render the image", false, "COULD NOT RENDER THE IMAGE", ""},
    };
    view->resize(1100, 700);
    view->show();
    // The name label is checked with isVisible(), which is true only while its window is shown as
    // well, so this test needs the window up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flash);
        model->showFlash(QString::fromUtf8(c.flash), c.ok);
        QTest::qWait(50);
        EXPECT_EQ(status().flashLabel()->shownText(), QString::fromUtf8(c.words));
        // Looks at the first character of the string: it is the terminating zero for "", and then
        // the label must not be visible.
        EXPECT_EQ(status().flashNameLabel()->isVisible(), *c.asWritten != 0);
        if (*c.asWritten) EXPECT_EQ(status().flashNameLabel()->shownText(), QString::fromUtf8(c.asWritten));
        EXPECT_EQ(status().flashNameLabel()->color(), c.ok ? HUD::green() : HUD::danger());
    }
    // The last case has no file name, so the first is shown again for the picture. The 300 ms let
    // the bar paint before the screen is read.
    model->showFlash(QString::fromUtf8(cases[0].flash), true);
    QTest::qWait(300);
    QDir().mkpath(outputDir());
    // As the window shows it: a widget's own grab leaves out what its children draw through an effect.
    const QPoint bar = status().mapTo(view.get(), QPoint());
    const QImage shot =
        view->screen()->grabWindow(view->winId(), bar.x(), bar.y(), status().width(), status().height()).toImage();
    EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/editor-status-saved-flash.png")));
    // A confirmation with a link is the bar's own words throughout.
    model->showFlash(QStringLiteral("Link copied · sent as JPEG"), true, QStringLiteral("i.example.test/p/abc.png"));
    // Passing a link turns the split off: "sent as JPEG" follows a " · " and would otherwise go to
    // the name label as written.
    EXPECT_EQ(status().flashLabel()->shownText(), QStringLiteral("LINK COPIED · SENT AS JPEG"));
    EXPECT_FALSE(status().flashNameLabel()->isVisible());
}

TEST_F(EditorViews, UploadButtonStates)
{
    // The current flag tells whether the finished upload still matches the document. It decides
    // between the two done rows: the same address gives "Copy link" when current and "Upload" when
    // not.
    struct Case {
        UploadState state;
        bool current;
        const char *title;
        const char *symbol;
    };
    // Percentages are rounded with halves going up: 0.125 is 12.5 percent and reads 13, both in
    // the title here and in the accessibility value below.
    const Case cases[] = {
        {UploadState::idle(), false, "Upload", "arrow.up.circle"},
        {UploadState::uploading(0.01), false, "Uploading 1%", "arrow.up.circle.dotted"},
        {UploadState::uploading(0.125), false, "Uploading 13%", "arrow.up.circle.dotted"},
        {UploadState::uploading(0.5), false, "Uploading 50%", "arrow.up.circle.dotted"},
        {UploadState::done(QUrl("https://x.test/a")), true, "Copy link", "link"},
        {UploadState::done(QUrl("https://x.test/a")), false, "Upload", "arrow.up.circle"},
        {UploadState::failed(QStringLiteral("offline")), false, "Retry upload", "arrow.clockwise"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UploadButton::title(c.state, c.current), QString::fromUtf8(c.title));
        EXPECT_EQ(UploadButton::symbolFor(c.state, c.current), QString::fromUtf8(c.symbol));
    }
    // The filled part has a floor of 0.04, so an upload at 1 percent already shows a sliver; above
    // the floor the fraction is used as it is, as 0.5 shows.
    EXPECT_DOUBLE_EQ(UploadButton::fill(0.01), 0.04);
    EXPECT_DOUBLE_EQ(UploadButton::fill(0.5), 0.5);
    EXPECT_EQ(UploadButton::accessibilityValue(UploadState::uploading(0.125)), QStringLiteral("13 percent"));
    EXPECT_EQ(UploadButton::help(UploadState::idle(), false, false), QStringLiteral("Uploading isn't available"));
    EXPECT_EQ(UploadButton::help(UploadState::done(QUrl("https://x.test/a")), true, true),
              QStringLiteral("Copy the Cairnpost link again (Ctrl+U)"));

    // Puts the model in the done state without going through the uploader. The mark added next
    // makes that upload out of date, and the button has to offer a new one.
    model->previewUpload(UploadState::done(QUrl(QStringLiteral("https://x.test/a"))));
    EXPECT_EQ(top().uploadButton()->text(), QStringLiteral("Copy link"));
    model->add(Annotation(AnnotationKind::rectangle(Rect(0, 0, 10, 10)), Palette::danger, 3));
    EXPECT_EQ(top().uploadButton()->text(), QStringLiteral("Upload"));

    // Cleared before the second model and view are built, so they find the uploader unavailable
    // from the start.
    uploader->available = false;
    auto unavailable = std::make_unique<EditorView>(make(100, 100, 1));
    EXPECT_FALSE(unavailable->topBar()->uploadButton()->isEnabled());
    // The action is checked apart from the button because the shortcut goes through it: a disabled
    // QAction does not answer its keys.
    EXPECT_FALSE(unavailable->topBar()->uploadAction()->isEnabled()) << "Ctrl+U does nothing";
}

TEST_F(EditorViews, RailShowsAndSetsTheChoices)
{
    EditorToolRail &rail = *view->toolRail();
    EXPECT_EQ(EditorToolRail::help(EditorTool::marker), QStringLiteral("Highlight (H)"));
    EXPECT_TRUE(rail.toolButton(EditorTool::arrow)->isOn());
    // The click has to make the full round: the button sets the model's tool, and the model's
    // change then moves the lit state from arrow to crop.
    rail.toolButton(EditorTool::crop)->click();
    EXPECT_EQ(model->tool(), EditorTool::crop);
    EXPECT_TRUE(rail.toolButton(EditorTool::crop)->isOn());
    EXPECT_FALSE(rail.toolButton(EditorTool::arrow)->isOn());
    // Swatches are indexed from 0 but numbered from 1 for the user, so swatch(0) is "Colour 1" in
    // its tooltip.
    rail.swatch(4)->click();
    EXPECT_EQ(model->color(), Palette::cyan);
    EXPECT_TRUE(rail.swatch(4)->isOn());
    EXPECT_EQ(rail.swatch(0)->toolTip(), QStringLiteral("Colour 1  (#FF6762)"));
    // The two colours get different borders: 0.35 for void_ and 0.12 for white.
    EXPECT_DOUBLE_EQ(Swatch::borderOpacity(Palette::void_), 0.35);
    EXPECT_DOUBLE_EQ(Swatch::borderOpacity(Palette::white), 0.12);
    rail.strokeButton(StrokeSize::large)->click();
    EXPECT_EQ(model->stroke(), StrokeSize::large);
    // ClickFocus is one bit that StrongFocus and WheelFocus include too, so the mask catches all
    // three; a widget that takes focus by Tab alone would pass.
    for (QWidget *w : rail.findChildren<QWidget *>())
        EXPECT_EQ(w->focusPolicy() & Qt::ClickFocus, 0) << "the rail never takes the keyboard from the canvas";
}

TEST(DragOut, ThumbnailSizes)
{
    // The longer side is brought down to 120 and the other follows in proportion, cut to whole
    // pixels. 149 × 100 scales by 120/149, which makes the height 80.5 and so 80. A 1000 × 3 strip
    // would be 0.36 high and is held at 1, and 60 × 40 is small enough to stay as it is.
    const std::pair<QSize, QSize> cases[] = {{{2400, 600}, {120, 30}},
                                             {{60, 40}, {60, 40}},
                                             {{1000, 3}, {120, 1}},
                                             {{149, 100}, {120, 80}},
                                             {{600, 2400}, {30, 120}}};
    for (const auto &[image, thumb] : cases)
        EXPECT_EQ(DragOutView::thumbnailSize(image), thumb) << image.width() << "x" << image.height();
}

TEST_F(EditorViews, DragOutFollowsTheDocumentOnceItIsQuiet)
{
    DragOutView &drag = *top().dragOut();
    // Nothing is rendered inside the constructor, so the count is waited for. Taking it as the
    // base before this render would make the comparisons below off by one.
    ASSERT_TRUE(waitUntil([&] { return drag.renderCount() == 1; })) << "the first picture comes on the next turn";
    const int before = drag.renderCount();
    for (int i = 0; i < 5; ++i)
        model->add(Annotation(AnnotationKind::rectangle(Rect(i * 10, 0, 10, 10)), Palette::danger, 3));
    // Shorter than the 220 ms of quiet that a render waits for, so the five edits must not have
    // caused one yet.
    QTest::qWait(100);
    EXPECT_EQ(drag.renderCount(), before);
    ASSERT_TRUE(waitUntil([&] { return drag.renderCount() == before + 1; }, 2000));
    // Waits longer than the quiet time once more, so a second render still queued by one of the
    // edits would show up in the count.
    QTest::qWait(300);
    EXPECT_EQ(drag.renderCount(), before + 1) << "edits within 220 ms render once";
    // 1080 × 120 / 1920 is 67.5, cut to 67.
    EXPECT_EQ(drag.thumbnail().size(), QSize(120, 67));

    // The payload is made by a coroutine; waitFor runs the event loop until it has finished, and
    // an empty result would mean there is no file to drag.
    const auto payload = QCoro::waitFor(drag.makeDragPayload());
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->urls().size(), 1);
    QFile file(payload->urls()[0].toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *model->pngData());

    // IgnoreAction is what a drag reports when no target took it, so it must pass without a
    // message; CopyAction means the file was delivered.
    drag.dragEnded(Qt::IgnoreAction);
    EXPECT_FALSE(model->flash());
    drag.dragEnded(Qt::CopyAction);
    EXPECT_EQ(model->flash()->text, QStringLiteral("Dropped · Lumenframe 2026-12-16 at 07.08.09.png"));
}

TEST_F(EditorViews, APressWhoseDragFileCouldNotBeWrittenDragsAtALaterMoveOfThatPress)
{
    DragOutView &drag = *top().dragOut();
    // Makes one payload first to learn where the file is written. The test relies on later writes
    // for this document going to the same path.
    const auto written = QCoro::waitFor(drag.makeDragPayload());
    ASSERT_TRUE(written && written->urls().size() == 1);
    const QString path = written->urls()[0].toLocalFile();
    // A folder where the file goes: the write at the press fails.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));

    const QPoint at = drag.rect().center();
    // The press itself starts writing the file. Waiting for isWritingDragFile() to turn false lets
    // the attempt end in failure before the pointer moves.
    test::pressLeft(drag, at);
    ASSERT_TRUE(waitUntil([&] { return !drag.isWritingDragFile(); }, 20000));
    EXPECT_FALSE(drag.isDragReady());
    // With no file ready, a move starts another write and no drag.
    test::moveHeld(drag, at + QPoint(2, 0));
    EXPECT_FALSE(drag.hasDragStarted()) << "a drag without its file";
    // That move tried again while the folder is still there: let that try end first.
    ASSERT_TRUE(waitUntil([&] { return !drag.isWritingDragFile(); }, 20000));
    EXPECT_FALSE(drag.isDragReady());

    ASSERT_TRUE(QDir().rmdir(path));
    // The path is free again, so the write that this move starts can succeed. The drag itself
    // begins at the next move, once isDragReady() is true.
    test::moveHeld(drag, at + QPoint(4, 0));
    ASSERT_TRUE(waitUntil([&] { return drag.isDragReady(); }, 20000)) << "a later move of the press wrote no file";
    test::moveHeld(drag, at + QPoint(6, 0));
    EXPECT_TRUE(drag.hasDragStarted());
    // The file must stand at the first path again, in place of the folder, and hold the same PNG
    // bytes as the model.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *model->pngData());
}

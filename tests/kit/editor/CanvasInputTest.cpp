// The canvas driven with real mouse and key events on a real widget: each kind of mark, selection and
// moves, keys, text, crop, undo and redo, and the standard commands' validation.

#include "CanvasFixture.h"
#include "editor/CursorReadout.h"

#include "../../core/GeometryPrinters.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

using Tag = AnnotationKind::Tag;

// Drives the canvas through mouse and key events and then reads the outcome from the model: its
// marks, tool, selection, crop and undo history. Positions are given in image pixels and mapped to
// the widget, so a test at another scale still names the same image points. A gesture is a press,
// drags and a release, and the mark it draws is kept or dropped at the end. Several tests replace
// the canvas with makeCanvas first, because the point scale and image size decide how pixels
// relate to view points.
class CanvasInput : public CanvasFixture {};

} // namespace

// The capture is centred in the view. At scale 1 its 800 × 500 pixels leave a margin of 100 on
// each side. At point scale 2 it covers 400 × 250 points, which moves the origin to (300, 225)
// around the same centre, (500, 350).
TEST_F(CanvasInput, FitKeepsTheCaptureAtItsSizeInPoints)
{
    EXPECT_EQ(canvas->fit().scale, 1);
    EXPECT_EQ(canvas->fit().origin, (Point{100, 100}));
    makeCanvas(2);
    EXPECT_EQ(canvas->fit().scale, 0.5);
    EXPECT_EQ(canvas->toView(Rect(0, 0, 800, 500)), Rect(300, 225, 400, 250));
}

TEST_F(CanvasInput, EachToolDrawsItsMark)
{
    struct Case {
        EditorTool tool;
        Tag tag;
    };
    const Case cases[] = {{EditorTool::arrow, Tag::arrow},
                          {EditorTool::rectangle, Tag::rectangle},
                          {EditorTool::pen, Tag::pen},
                          {EditorTool::marker, Tag::marker},
                          {EditorTool::pixelate, Tag::pixelate}};
    // The marks pile up in one document, so the new one is the last. The count is asserted before
    // back() is read, which would be undefined on an empty list.
    for (const Case &c : cases) {
        model->setTool(c.tool);
        const size_t before = marks().size();
        stroke({100, 100}, {220, 180});
        ASSERT_EQ(marks().size(), before + 1) << EditorTools::rawValue(c.tool).toStdString();
        const Annotation &mark = marks().back();
        EXPECT_EQ(mark.kind.tag(), c.tag);
        EXPECT_EQ(mark.color, Palette::danger);
        EXPECT_DOUBLE_EQ(mark.lineWidth, 3.5);
    }
    EXPECT_EQ(marks()[0].kind, AnnotationKind::arrow({100, 100}, {220, 180}));
    // The rectangle is stored as origin and size: 220 − 100 = 120 wide and 180 − 100 = 80 high.
    EXPECT_EQ(marks()[1].kind, AnnotationKind::rectangle(Rect(100, 100, 120, 80)));
    // Five gestures give five undo steps, so the moves within a drag are not recorded on their
    // own.
    EXPECT_EQ(model->history().undoCount(), 5);
}

TEST_F(CanvasInput, MarksBelowTheirThresholdsAreDropped)
{
    // One short side is enough to drop a rectangle: this one is 50 high but only 2 wide. The
    // pixelation is 3 × 3 and the arrow 3 long.
    model->setTool(EditorTool::rectangle);
    stroke({100, 100}, {102, 150});
    model->setTool(EditorTool::pixelate);
    stroke({100, 100}, {103, 103});
    model->setTool(EditorTool::arrow);
    stroke({100, 100}, {103, 100});
    EXPECT_TRUE(marks().empty());

    model->setTool(EditorTool::pen);
    press(300, 300);
    release(300, 300);
    model->setTool(EditorTool::marker);
    press(310, 300);
    release(310, 300);
    ASSERT_EQ(marks().size(), 2u) << "a click with the pen or marker leaves a one-point mark";
    EXPECT_EQ(marks()[0].kind, AnnotationKind::pen({{300, 300}}));
}

// Snapping turns the arrow about its start and keeps its length. The drag (100, 90) lies at about
// 42° and goes to 45°, where both offsets are equal, about 95.1. The drag (100, 10) lies at about
// 6° and goes flat, so its end returns to y = 300.
TEST_F(CanvasInput, ShiftSnapsArrowsTo45Degrees)
{
    model->setTool(EditorTool::arrow);
    stroke({100, 100}, {200, 190}, Qt::ShiftModifier);
    stroke({100, 300}, {200, 310}, Qt::ShiftModifier);
    ASSERT_EQ(marks().size(), 2u);
    const auto *diagonal = marks()[0].kind.as<AnnotationKind::Arrow>();
    EXPECT_NEAR(diagonal->to.x - 100, diagonal->to.y - 100, 1e-9);
    EXPECT_NEAR(std::hypot(diagonal->to.x - 100, diagonal->to.y - 100), std::hypot(100, 90), 1e-9);
    const auto *flat = marks()[1].kind.as<AnnotationKind::Arrow>();
    EXPECT_NEAR(flat->to.y, 300, 1e-9);
}

// The distance is measured from the last point kept, not from the last event. 102 is 2 pixels from
// 100 and is skipped; 104 is 4 from 100 and is kept; 110 is 6 from 104 and is kept. Measured
// between events, 104 would be lost as well. The release at 110 repeats the last point and adds
// none.
TEST_F(CanvasInput, PenPointsCloserThanOneAndAHalfViewPointsAreIgnored)
{
    makeCanvas(2, testCapture(1600, 1000)); // shown at 0.5: 1.5 view points are 3 pixels
    model->setTool(EditorTool::pen);
    press(100, 100);
    drag(102, 100);
    drag(104, 100);
    drag(110, 100);
    release(110, 100);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks()[0].kind.as<AnnotationKind::Pen>()->points.size(), 3u);
}

TEST_F(CanvasInput, SelectMoveNudgeRecolourAndDelete)
{
    model->setTool(EditorTool::rectangle);
    stroke({100, 100}, {200, 200});
    stroke({150, 150}, {250, 250});
    const QUuid lower = marks()[0].id;
    const QUuid upper = marks()[1].id;

    key(Qt::Key_V);
    EXPECT_EQ(model->tool(), EditorTool::select);
    press(150, 150); // both borders pass here: the topmost wins
    release(150, 150);
    EXPECT_EQ(model->selection(), upper);
    // Taken after the click, so the comparison below covers just the drag that returns to its
    // start.
    const int steps = model->history().undoCount();

    // (250, 200) lies on the right border of the upper rectangle, which spans 150 to 250 both
    // ways. The drag leaves and comes back, so the document ends equal to the one before it.
    press(250, 200);
    drag(260, 220);
    drag(250, 200);
    release(250, 200);
    EXPECT_EQ(model->history().undoCount(), steps) << "released where it started: no undo step";

    // The mark moves by the pointer's offset, (20, 30), so its origin goes from (150, 150) to
    // (170, 180) and its size stays.
    press(250, 200);
    drag(270, 230);
    release(270, 230);
    EXPECT_EQ(marks()[1].kind, AnnotationKind::rectangle(Rect(170, 180, 100, 100)));

    // Image coordinates, y down: Up moves the mark up, Left to the left; Shift takes ten steps.
    const std::pair<QKeyCombination, Rect> nudges[] = {
        {Qt::Key_Right, Rect(171, 180, 100, 100)}, {Qt::ShiftModifier | Qt::Key_Down, Rect(171, 190, 100, 100)},
        {Qt::Key_Up, Rect(171, 189, 100, 100)},    {Qt::ShiftModifier | Qt::Key_Left, Rect(161, 189, 100, 100)},
        {Qt::Key_Left, Rect(160, 189, 100, 100)},  {Qt::ShiftModifier | Qt::Key_Up, Rect(160, 179, 100, 100)},
    };
    // Each expected rectangle builds on the one before, so the order of the table matters. The x
    // runs 170, 171, 161, 160 and the y 180, 190, 189, 179.
    for (const auto &[combination, expected] : nudges) {
        key(combination.key(), combination.keyboardModifiers());
        // as() gives null for another kind of mark, so this stops the test before the next line
        // reads through it.
        ASSERT_TRUE(marks()[1].kind.as<AnnotationKind::Rectangle>());
        EXPECT_EQ(marks()[1].kind.as<AnnotationKind::Rectangle>()->rect, expected)
            << QKeySequence(combination).toString().toStdString();
    }

    // Digits count from one and the swatches from zero, so 7 picks index 6. The two keys after it
    // name no swatch and must leave that colour in place.
    key(Qt::Key_7);
    EXPECT_EQ(marks()[1].color, Palette::swatches[6]);
    key(Qt::Key_9);
    key(Qt::Key_0);
    EXPECT_EQ(model->color(), Palette::swatches[6]);

    // Backspace removes the selected upper mark, and the id shows that the remaining one is the
    // lower.
    key(Qt::Key_Backspace);
    EXPECT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks()[0].id, lower);
    EXPECT_FALSE(model->selection());

    // The delete has already emptied the selection. A click away from the remaining mark must not
    // select it.
    press(600, 400);
    release(600, 400);
    EXPECT_FALSE(model->selection());
}

// A nudge is one point, or ten with Shift, counted in image pixels through the point scale. At 2
// pixels a point, Shift moves the mark by 20, from 100 to 120, and a plain key by 2, to 122.
TEST_F(CanvasInput, NudgeStepFollowsThePointScale)
{
    makeCanvas(2, testCapture(1600, 1000));
    model->add(Annotation(AnnotationKind::rectangle(Rect(100, 100, 50, 50)), Palette::danger, 4));
    model->setTool(EditorTool::select);
    model->setSelection(marks()[0].id);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(marks()[0].bounds().minX(), 120);
    key(Qt::Key_Right);
    EXPECT_EQ(marks()[0].bounds().minX(), 122);
}

TEST_F(CanvasInput, ToolKeysAndTheirModifiers)
{
    // A new model starts with the arrow tool, so this press does change the tool: Shift does not
    // keep a letter from choosing it.
    key(Qt::Key_V, Qt::ShiftModifier);
    EXPECT_EQ(model->tool(), EditorTool::select);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(model->tool(), EditorTool::select);
    // R is tried with Ctrl because the select tool is already active, so a tool chosen by mistake
    // would show.
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(model->tool(), EditorTool::select) << "with Ctrl held no tool is chosen";
    const std::pair<Qt::Key, EditorTool> letters[] = {
        {Qt::Key_A, EditorTool::arrow}, {Qt::Key_R, EditorTool::rectangle}, {Qt::Key_T, EditorTool::text},
        {Qt::Key_P, EditorTool::pen},   {Qt::Key_H, EditorTool::marker},    {Qt::Key_B, EditorTool::pixelate},
        {Qt::Key_C, EditorTool::crop},  {Qt::Key_V, EditorTool::select}};
    // Each letter differs from the tool before it, so a key that did nothing would fail here.
    for (const auto &[k, tool] : letters) {
        key(k);
        EXPECT_EQ(model->tool(), tool);
    }
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), canvas.get()) << "Tab keeps the focus on the canvas";
}

TEST_F(CanvasInput, EscapeAbandonsTheDragInProgress)
{
    model->setTool(EditorTool::rectangle);
    press(100, 100);
    drag(200, 200);
    // Without a draft at this point the check after Escape would pass for nothing.
    ASSERT_TRUE(canvas->draft());
    key(Qt::Key_Escape);
    EXPECT_FALSE(canvas->draft());
    // The button is still down when Escape is pressed. The release that follows must not bring the
    // abandoned rectangle back.
    release(200, 200);
    EXPECT_TRUE(marks().empty());
}

// The press and release lie 100 pixels apart both ways, well beyond the sizes dropped as too
// small, so the button is what keeps the mark out.
TEST_F(CanvasInput, RightButtonDrawsNothing)
{
    model->setTool(EditorTool::rectangle);
    QTest::mousePress(canvas.get(), Qt::RightButton, {}, view(100, 100));
    QTest::mouseRelease(canvas.get(), Qt::RightButton, {}, view(200, 200));
    EXPECT_TRUE(marks().empty());
}

TEST_F(CanvasInput, CropCommitsIntegralAndShowsOnlyTheCroppedRegion)
{
    key(Qt::Key_C);
    stroke({100, 100}, {107, 140});
    EXPECT_FALSE(model->state().crop) << "7 × 40 is dropped";
    // A dropped crop leaves the tool active, so the user can draw again at once. A committed one
    // goes back to the select tool, as checked further down.
    EXPECT_EQ(model->tool(), EditorTool::crop);

    stroke({100.4, 100.4}, {400.6, 300.2}, {}, 4);
    ASSERT_TRUE(model->state().crop);
    // Copied out of the state, because the reset and the undos below replace the document while
    // this value is still compared.
    const Rect crop = *model->state().crop;
    EXPECT_EQ(crop, crop.integral());
    EXPECT_EQ(model->tool(), EditorTool::select);
    EXPECT_EQ(canvas->region(), crop);

    key(Qt::Key_C);
    EXPECT_EQ(canvas->region(), model->imageRect()) << "the crop tool shows the whole image";
    key(Qt::Key_V);
    // The reset is a step of its own. The history then holds no crop, the crop, and no crop again,
    // so the first undo restores the crop, the second reaches the uncropped start, and the redo
    // returns to the crop.
    model->resetCrop();
    EXPECT_FALSE(model->state().crop);
    model->undo();
    EXPECT_EQ(model->state().crop, crop);
    model->undo();
    EXPECT_FALSE(model->state().crop);
    model->redo();
    EXPECT_EQ(model->state().crop, crop);
}

TEST_F(CanvasInput, PointerReadoutFollowsThePointerOverTheShownImage)
{
    // The mouse position is sent in whole view points, so the fractions are lost on the way and
    // the result is allowed one pixel either way.
    QTest::mouseMove(canvas.get(), view(7.5, 12.25));
    ASSERT_TRUE(model->readout().pixel());
    EXPECT_NEAR(model->readout().pixel()->x, 7, 1);
    // An 800 pixel wide image has columns 0 to 799, so x = 800 already lies beyond it.
    QTest::mouseMove(canvas.get(), view(800, 100)); // the maximum edge is outside
    EXPECT_FALSE(model->readout().pixel());
    // The pointer goes back inside first, so that the leave event has a readout to clear.
    QTest::mouseMove(canvas.get(), view(10, 10));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas.get(), &leave);
    EXPECT_FALSE(model->readout().pixel());
}

TEST_F(CanvasInput, TextIsTrimmedOnReturnAndDroppedOnEscape)
{
    key(Qt::Key_T);
    press(200, 200);
    release(200, 200);
    ASSERT_TRUE(canvas->textField());
    EXPECT_TRUE(model->isEditingText());
    EXPECT_EQ(QApplication::focusWidget(), canvas->textField());
    QTest::keyClicks(canvas->textField(), QStringLiteral("  hello there "));
    QTest::keyClick(canvas->textField(), Qt::Key_Return);
    // Losing the focus also commits an open field, so Return and the closing of the field must not
    // add the text twice.
    ASSERT_EQ(marks().size(), 1u) << "Return adds exactly one mark";
    EXPECT_EQ(marks()[0].kind, AnnotationKind::text({200, 200}, QStringLiteral("hello there"), 17));
    EXPECT_FALSE(model->isEditingText());
    settle();

    model->add(Annotation(AnnotationKind::rectangle(Rect(10, 10, 50, 50)), Palette::danger, 4));
    model->setTool(EditorTool::select);
    model->setSelection(marks()[1].id);
    // Choosing any tool but select clears the selection, which is why the mark is selected again
    // on the next line. With a selection present, the test can tell whether Escape went past the
    // field to the canvas.
    model->setTool(EditorTool::text);
    model->setSelection(marks()[1].id);
    press(300, 300);
    release(300, 300);
    ASSERT_TRUE(canvas->textField());
    QTest::keyClicks(canvas->textField(), QStringLiteral("drop me"));
    QTest::keyClick(canvas->textField(), Qt::Key_Escape);
    EXPECT_EQ(marks().size(), 2u);
    EXPECT_EQ(model->selection(), marks()[1].id) << "Escape in the field does not reach the canvas";
    EXPECT_EQ(QApplication::focusWidget(), canvas.get());
}

TEST_F(CanvasInput, ClickElsewhereCommitsTheTextWithoutASecondField)
{
    key(Qt::Key_T);
    press(200, 200);
    release(200, 200);
    QTest::keyClicks(canvas->textField(), QStringLiteral("one"));
    // The stroke size also sets the font size: 17 at medium, when the field opens, and 24 at
    // large, when the click commits it.
    model->setStroke(StrokeSize::large); // the rail's stroke button while typing
    press(400, 300);
    release(400, 300);
    settle();
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks()[0].kind, AnnotationKind::text({200, 200}, QStringLiteral("one"), 24))
        << "the stroke at the commit, not at the opening, sizes the text";
    EXPECT_FALSE(canvas->textField()) << "the click only ended the open field";
    EXPECT_EQ(canvas->findChildren<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly).size(),
              canvas->findChildren<QLineEdit *>().size());
}

TEST_F(CanvasInput, ChoosingAnotherToolCommitsTheText)
{
    key(Qt::Key_T);
    press(200, 200);
    release(200, 200);
    QTest::keyClicks(canvas->textField(), QStringLiteral("kept"));
    // The model is changed directly, so no focus moves. The commit has to come from the change of
    // tool, not from the field losing the focus.
    model->setTool(EditorTool::arrow); // a rail button, which takes no focus
    ASSERT_TRUE(waitUntil([&] { return marks().size() == 1; }));
    EXPECT_FALSE(canvas->textField());
}

// The medium font is 34 pixels at point scale 2, which would be about 6 points at this scale.
// Raised to 9 points, it needs a field of at least 9 × 1.45 = 13.05, rounded up to 14.
TEST_F(CanvasInput, TextFieldIsAsHighAsItsFont)
{
    makeCanvas(2, testCapture(5120, 2880)); // shown at ~0.18: the font is raised to 9 points
    model->setTool(EditorTool::text);
    press(1000, 1000);
    release(1000, 1000);
    ASSERT_TRUE(canvas->textField());
    EXPECT_GE(canvas->textField()->height(), int(std::ceil(9 * 1.45)));
}

// respondsTo tells whether the canvas handles a command at all, canPerform whether it can run now.
// Undo is answered from the start but cannot run on a fresh document; copy and save can. Delete
// needs a selected mark.
TEST_F(CanvasInput, StandardCommandsAreValidatedAndAnswered)
{
    EXPECT_TRUE(canvas->respondsTo(StandardAction::undo));
    EXPECT_FALSE(canvas->respondsTo(StandardAction::paste));
    EXPECT_FALSE(canvas->canPerform(StandardAction::undo));
    EXPECT_FALSE(canvas->canPerform(StandardAction::redo));
    EXPECT_FALSE(canvas->canPerform(StandardAction::delete_));
    EXPECT_TRUE(canvas->canPerform(StandardAction::copy));
    EXPECT_TRUE(canvas->canPerform(StandardAction::saveDocument));
    model->setTool(EditorTool::rectangle);
    stroke({100, 100}, {200, 200});
    EXPECT_TRUE(canvas->canPerform(StandardAction::undo));
    canvas->perform(StandardAction::undo);
    EXPECT_TRUE(marks().empty());
    EXPECT_TRUE(canvas->canPerform(StandardAction::redo));
    canvas->perform(StandardAction::redo);
    EXPECT_EQ(marks().size(), 1u);
    model->setTool(EditorTool::select);
    model->setSelection(marks()[0].id);
    EXPECT_TRUE(canvas->canPerform(StandardAction::delete_));
}

// The patch is cached by its pixel rectangle. Two paints of the same draft make one patch, and
// growing the drag to (240, 200) makes the second. The release keeps that rectangle, so the
// finished mark uses the draft's patch. repaint() paints at once, so the counter can be read
// straight after it.
TEST_F(CanvasInput, PixelationDragMakesOnePatchPerPixelRectangle)
{
    model->setTool(EditorTool::pixelate);
    press(100, 100);
    drag(200, 180);
    canvas->repaint();
    canvas->repaint();
    EXPECT_EQ(canvas->patchesMade(), 1);
    drag(240, 200);
    canvas->repaint();
    EXPECT_EQ(canvas->patchesMade(), 2);
    release(240, 200);
    canvas->repaint();
    model->setTool(EditorTool::rectangle);
    stroke({300, 300}, {400, 400});
    canvas->repaint();
    EXPECT_EQ(canvas->patchesMade(), 2) << "other edits reuse the cached patch";
}

TEST_F(CanvasInput, DigitsOneToEightPickTheSwatchesForTheSelectedMarkAndNewOnes)
{
    model->add(Annotation(AnnotationKind::rectangle(Rect(100, 100, 50, 50)), Palette::white, 4));
    model->setTool(EditorTool::select);
    model->setSelection(marks()[0].id);
    const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8};
    // Both the model's colour for new marks and the selected mark's own colour are checked, since
    // one key press has to set the two together.
    for (std::size_t i = 0; i < std::size(digits); ++i) {
        key(digits[i]);
        EXPECT_EQ(model->color(), Palette::swatches[i]) << "digit " << i + 1;
        EXPECT_EQ(marks()[0].color, Palette::swatches[i]) << "digit " << i + 1;
    }
    // 8 left the last swatch in place; 9 and 0 are no swatch.
    for (const Qt::Key k : {Qt::Key_9, Qt::Key_0}) {
        key(k);
        EXPECT_EQ(model->color(), Palette::swatches[7]);
        EXPECT_EQ(marks()[0].color, Palette::swatches[7]);
    }
}

// The field is a child of the canvas and dies with it, but it loses the focus on the way, and that
// commits the text. The model outlives the canvas, so the mark can be read afterwards.
TEST_F(CanvasInput, DestroyingTheCanvasWhileTypingEndsTheFieldFirstAndKeepsTheText)
{
    key(Qt::Key_T);
    press(200, 200);
    release(200, 200);
    ASSERT_TRUE(canvas->textField());
    QTest::keyClicks(canvas->textField(), QStringLiteral("mid-typing"));
    // A QPointer turns null when its object is deleted, so it can be asked about the field once
    // the canvas is gone.
    QPointer<QLineEdit> field = canvas->textField();
    canvas.reset(); // a top-level canvas, its field holding the focus
    settle();
    EXPECT_TRUE(field.isNull());
    EXPECT_FALSE(model->isEditingText());
    ASSERT_EQ(marks().size(), 1u) << "the field lost the focus, which keeps its text";
    EXPECT_EQ(marks()[0].kind, AnnotationKind::text({200, 200}, QStringLiteral("mid-typing"), 17));
}

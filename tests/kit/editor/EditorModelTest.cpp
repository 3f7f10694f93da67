// The editor's document rules: defaults, sizes by point scale, the bounded history, the selection and
// the tool and colour rules.

#include "editor/EditorModel.h"
#include "editor/CursorReadout.h"
#include "export/ExportService.h"

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// Checks the editor's document model without any widget. Changes to the marks or the crop go
// through commit, add, undo and the other edits, and are read back from state() and the history;
// tool, colour and selection live beside the document and are not undone with it. Each test makes
// its own model here, with a plain grey image, no uploader and a fixed date, so that file names
// can be compared exactly. The helpers below make marks that differ in kind and position, and a
// test finds a mark again by the id it reads from the state.
std::shared_ptr<EditorModel> makeModel(double pointScale = 1, int width = 800, int height = 500)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkGray);
    return EditorModel::create(image, pointScale, std::nullopt, nullptr,
                               QDateTime(QDate(2026, 12, 16), QTime(10, 30, 5)), ExportService::shared());
}

Annotation box(double x, RGBA color = Palette::danger)
{
    return Annotation(AnnotationKind::rectangle({x, 10, 40, 30}), color, 3);
}

// A pixelation carries a colour like any other mark, which lets a test see that recolouring leaves
// it alone.
Annotation pixelation(double x) { return Annotation(AnnotationKind::pixelate({x, 10, 40, 30}), Palette::danger, 3); }

} // namespace

TEST(EditorModel, NewModelHasTheDefaults)
{
    const auto model = makeModel();
    EXPECT_TRUE(model->state().annotations.empty());
    EXPECT_FALSE(model->state().crop);
    EXPECT_FALSE(model->history().canUndo());
    EXPECT_FALSE(model->history().canRedo());
    EXPECT_EQ(model->history().limit(), 200);
    EXPECT_EQ(model->tool(), EditorTool::arrow);
    EXPECT_EQ(model->color(), Palette::danger);
    EXPECT_EQ(model->stroke(), StrokeSize::medium);
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(model->flash());
    EXPECT_FALSE(model->flashLink());
    EXPECT_FALSE(model->isEditingText());
    EXPECT_EQ(model->uploadState(), UploadState::idle());
    EXPECT_FALSE(model->readout().pixel());
    EXPECT_EQ(model->readout().zoom(), 1);
    // The model was given a null uploader, yet uploader() can still be called and answers that it
    // is not available.
    EXPECT_FALSE(model->uploader().isAvailable()) << "no uploader given: uploading is not offered";
    // The time is written with dots between its parts, each of two digits, so the second 5 becomes
    // 05.
    EXPECT_EQ(model->suggestedFileName(), QStringLiteral("Lumenframe 2026-12-16 at 10.30.05.png"));
    EXPECT_TRUE(model->saveFolder().toLocalFile().endsWith(QStringLiteral("/Lumenframe/")));
}

TEST(EditorModel, PointScaleSetsWidthsAndFontSizes)
{
    struct Case {
        double given;
        double stored;
        StrokeSize stroke;
        double lineWidth;
        double fontSize;
    };
    // Widths and font sizes are the stroke's value times the stored scale: medium is 3.5 and 17,
    // so scale 2 gives 7 and 34; large is 6 and 24, so scale 1.5 gives 9 and 36. The given 0.5, 0
    // and NaN are all stored as 1, so no mark gets a zero or undefined width.
    const Case cases[] = {
        {0.5, 1, StrokeSize::medium, 3.5, 17},
        {2, 2, StrokeSize::medium, 7, 34},
        {2, 2, StrokeSize::small, 4, 26},
        {1.5, 1.5, StrokeSize::large, 9, 36},
        {std::nan(""), 1, StrokeSize::medium, 3.5, 17},
        {0, 1, StrokeSize::large, 6, 24},
    };
    for (const Case &c : cases) {
        const auto model = makeModel(c.given);
        model->setStroke(c.stroke);
        EXPECT_EQ(model->pointScale(), c.stored) << c.given;
        EXPECT_DOUBLE_EQ(model->lineWidth(), c.lineWidth) << c.given;
        EXPECT_DOUBLE_EQ(model->fontSize(), c.fontSize) << c.given;
    }
}

TEST(EditorModel, ToolAndStrokeTablesReadByRawValue)
{
    EXPECT_EQ(EditorTools::fromRawValue(QStringLiteral("marker")), EditorTool::marker);
    EXPECT_EQ(EditorTools::title(EditorTool::marker), QStringLiteral("Highlight"));
    // Raw values are matched with their case, and an unknown one gives no value instead of a
    // default tool.
    EXPECT_FALSE(EditorTools::fromRawValue(QStringLiteral("Marker")));
    EXPECT_FALSE(EditorTools::fromRawValue(QStringLiteral("eraser")));
    EXPECT_EQ(StrokeSizes::fromRawValue(QStringLiteral("large")), StrokeSize::large);
    EXPECT_FALSE(StrokeSizes::fromRawValue(QStringLiteral("Large")));
    QString keys;
    for (EditorTool tool : EditorTools::allCases)
        keys += EditorTools::key(tool);
    // This fixes the order of allCases as well as the letters: a tool moved in the list changes
    // the string.
    EXPECT_EQ(keys, QStringLiteral("vartphbc"));
}

TEST(EditorModel, EqualCommitKeepsThePendingRedo)
{
    const auto model = makeModel();
    model->add(box(10));
    model->undo();
    ASSERT_TRUE(model->history().canRedo());
    // Committing a document equal to the current one is no edit. If it were recorded, it would add
    // an undo step and throw away the redo.
    model->commit(model->state());
    EXPECT_TRUE(model->history().canRedo());
    EXPECT_FALSE(model->history().canUndo());
}

// 201 adds pass through 202 documents, from none to 201 marks. With 200 steps kept, undoing them
// all goes from 201 marks back to 1; the step to the empty document was dropped as the oldest.
TEST(EditorModel, TwoHundredAndOneCommitsKeepTwoHundredSteps)
{
    const auto model = makeModel();
    for (int i = 0; i < 201; ++i)
        model->add(box(i));
    EXPECT_EQ(model->history().undoCount(), 200);
    while (model->history().canUndo())
        model->undo();
    EXPECT_EQ(model->state().annotations.size(), 1u) << "the empty first document is out of reach";
}

TEST(EditorModel, AddAfterUndoEmptiesTheRedoStack)
{
    const auto model = makeModel();
    model->add(box(10));
    model->undo();
    // The new mark starts another branch from the empty document, so the undone box can no longer
    // be redone.
    model->add(box(20));
    EXPECT_FALSE(model->history().canRedo());
}

TEST(EditorModel, SetColorRecoloursTheSelectedMarkButNotAPixelation)
{
    const auto model = makeModel();
    model->add(box(10));
    model->add(pixelation(100));
    const QUuid boxId = model->state().annotations[0].id;
    const QUuid pixelId = model->state().annotations[1].id;

    // With a pixelation selected, the new colour is taken for later marks, but the document stays
    // as it was and no step is added.
    model->setSelection(pixelId);
    const int steps = model->history().undoCount();
    model->setColor(Palette::green);
    EXPECT_EQ(model->color(), Palette::green);
    EXPECT_EQ(model->state().annotations[1].color, Palette::danger);
    EXPECT_EQ(model->history().undoCount(), steps) << "no undo step";

    model->setSelection(boxId);
    model->setColor(Palette::cyan);
    EXPECT_EQ(model->state().annotations[0].color, Palette::cyan);
    EXPECT_EQ(model->history().undoCount(), steps + 1);
}

TEST(EditorModel, EditsWithoutASelectionChangeNothing)
{
    const auto model = makeModel();
    model->add(box(10));
    const EditorState before = model->state();
    // Two cases: nothing selected, and a selection whose id belongs to no mark. In both, the edits
    // find no target and leave the document equal, while the colour for new marks still changes.
    for (const std::optional<QUuid> &selection : {std::optional<QUuid>(), std::optional<QUuid>(QUuid::createUuid())}) {
        model->setSelection(selection);
        model->setColor(Palette::yellow);
        model->nudgeSelection({5, 5});
        model->deleteSelection();
        EXPECT_EQ(model->state(), before);
        EXPECT_EQ(model->color(), Palette::yellow);
    }
}

TEST(EditorModel, NudgeMovesTheSelectedMark)
{
    const auto model = makeModel();
    model->add(box(10));
    model->setSelection(model->state().annotations[0].id);
    // The offset is added to the origin, (10 − 2, 10 + 20) = (8, 30), and the size stays 40 × 30.
    model->nudgeSelection({-2, 20});
    EXPECT_EQ(model->state().annotations[0].bounds(), Rect(8, 30, 40, 30));
}

TEST(EditorModel, DeleteClearsTheSelectionAndUndoBringsTheMarkBackUnselected)
{
    const auto model = makeModel();
    model->add(box(10));
    model->setSelection(model->state().annotations[0].id);
    model->deleteSelection();
    EXPECT_TRUE(model->state().annotations.empty());
    EXPECT_FALSE(model->selection());
    // The undo restores the document alone. The selection is no part of it, so the mark returns
    // unselected.
    model->undo();
    EXPECT_EQ(model->state().annotations.size(), 1u);
    EXPECT_FALSE(model->selection());
}

TEST(EditorModel, UndoAndRedoThatTakeAwayTheSelectedMarkClearTheSelection)
{
    const auto model = makeModel();
    model->add(box(10));
    const QUuid id = model->state().annotations[0].id;
    model->setSelection(id);
    model->undo();
    EXPECT_FALSE(model->selection());
    model->redo();
    EXPECT_EQ(model->state().annotations.size(), 1u);
    EXPECT_FALSE(model->selection()) << "redo brings the mark back unselected";

    // A redo of the deletion of the selected mark.
    model->setSelection(id);
    model->deleteSelection();
    model->undo();
    model->setSelection(id);
    model->redo();
    EXPECT_TRUE(model->state().annotations.empty());
    EXPECT_FALSE(model->selection()) << "a redo that removes the selected mark clears the selection";
}

TEST(EditorModel, ToolOtherThanSelectClearsTheSelection)
{
    const auto model = makeModel();
    model->add(box(10));
    const QUuid id = model->state().annotations[0].id;
    model->setSelection(id);
    model->setTool(EditorTool::select);
    EXPECT_EQ(model->selection(), id);
    model->setTool(EditorTool::arrow);
    EXPECT_FALSE(model->selection());
    model->setSelection(id);
    // The tool is already the arrow here. Setting it again must still clear the selection, so
    // setTool cannot simply return when the tool is unchanged.
    model->setTool(EditorTool::arrow);
    EXPECT_FALSE(model->selection()) << "also when the tool was already active";
}

TEST(EditorModel, CropIsPartOfTheDocument)
{
    const auto model = makeModel();
    EXPECT_EQ(model->outputSize(), (Size{800, 500}));
    // The crop is committed with fractions and the model keeps them; no rounding happens at this
    // level.
    model->commit(EditorState({}, Rect(10, 10, 300.7, 200.2)));
    EXPECT_EQ(model->outputSize(), (Size{300.7, 200.2}));
    model->resetCrop();
    EXPECT_EQ(model->outputSize(), (Size{800, 500}));
    // The reset was a commit too, so one undo brings the crop back.
    model->undo();
    EXPECT_EQ(model->outputSize(), (Size{300.7, 200.2}));
}

// The listener reads the state inside the signal. It sees 1 mark for the add and 0 for the undo,
// so the document has already changed when the signal is sent. The equal commit at the end sends
// no signal, or a third entry would appear.
TEST(EditorModel, ChangesAreAnnouncedAfterTheyHappen)
{
    const auto model = makeModel();
    std::vector<size_t> seen;
    QObject::connect(model.get(), &EditorModel::historyChanged,
                     [&] { seen.push_back(model->state().annotations.size()); });
    model->add(box(10));
    model->undo();
    model->commit(model->state());
    EXPECT_EQ(seen, (std::vector<size_t>{1, 0}));
}

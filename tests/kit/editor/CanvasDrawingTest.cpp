// What the canvas paints, read back from its pixels, and a picture of a scripted run for people.

#include "CanvasFixture.h"
#include "TestEnv.h"
#include "editor/CursorReadout.h"
#include "export/ExportService.h"

#include <QDir>
#include <QLineEdit>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Tests that compare painted pixels with the model's image or with computed colours.
class CanvasDrawing : public CanvasFixture {
protected:
    // RGB32 reads back with alpha 255, which is why expected image pixels are combined with
    // 0xff000000 before an exact comparison.
    QImage picture() { return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// Compares channel by channel and ignores alpha; a difference equal to the tolerance still passes.
bool near(QRgb a, QRgb b, int tolerance = 3)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST_F(CanvasDrawing, BackdropPlateAndImage)
{
    const QImage shot = picture();
    EXPECT_EQ(shot.pixel(0, 0), Palette::sunken.color().rgb());
    // A grid dot: sunken with cyan at 0.1 over it.
    const QRgb dot = shot.pixel(9, 9);
    // Blending rounds, so the dot is allowed 2 steps per channel, while the plain backdrop must
    // match exactly.
    EXPECT_TRUE(near(dot, qRgb(6, 26, 32), 2)) << std::hex << dot;
    EXPECT_EQ(shot.pixel(10, 10), Palette::sunken.color().rgb());
    // The capture at its place, unscaled.
    EXPECT_EQ(shot.pixel(100 + 30, 100 + 30), model->image().pixel(30, 30) | 0xff000000);
    // The capture's last pixel lands at view (899, 599) only if the scale is exactly 1 and the
    // offset is (100, 100).
    EXPECT_EQ(shot.pixel(100 + 799, 100 + 499), model->image().pixel(799, 499) | 0xff000000);
}

TEST_F(CanvasDrawing, ZoomReadoutIsPublishedAfterThePaint)
{
    // At two pixels per point, 1600 × 1000 pixels take 800 × 500 points, which fit the 1000 × 700
    // view without shrinking.
    makeCanvas(2, testCapture(1600, 1000));
    canvas->repaint();
    // The readout changes only after the paint, so the event loop has to run before it is read.
    settle();
    EXPECT_DOUBLE_EQ(model->readout().zoom(), 1) << "a 2× capture at 0.5 points per pixel is shown at its size";
    // Now smaller than the 800 × 500 points of the capture, so the fit has to scale down.
    canvas->resize(500, 400);
    canvas->repaint();
    settle();
    EXPECT_LT(model->readout().zoom(), 1);
}

TEST_F(CanvasDrawing, CropToolDimsOutsideTheCrop)
{
    // The crop spans x from 100 to 640 and y from 100 to 480, so (300, 300) lies inside it and
    // (20, 20) outside.
    model->commit(EditorState({}, Rect(100, 100, 640 - 100, 380)));
    model->setTool(EditorTool::crop);
    const QImage shot = picture();
    // Inside the crop the capture is as it is; outside it is dimmed.
    EXPECT_EQ(shot.pixel(100 + 300, 100 + 300), model->image().pixel(300, 300) | 0xff000000);
    // The test capture is (160, 160, 140) here, so the channels have room to get darker.
    const QRgb outside = shot.pixel(100 + 20, 100 + 20);
    const QRgb original = model->image().pixel(20, 20);
    EXPECT_LT(qRed(outside), qRed(original));
    EXPECT_LT(qBlue(outside), qBlue(original));
}

TEST_F(CanvasDrawing, PixelationShowsFlatBlocks)
{
    model->add(Annotation(AnnotationKind::pixelate(Rect(0, 0, 240, 240)), Palette::danger, 4));
    const QImage shot = picture();
    // 240 × 240 gives blocks of 15 pixels; every pixel of the first block is alike.
    const QRgb first = shot.pixel(100, 100);
    // The assertion ends the test at the first differing pixel instead of reporting up to 15 * 15
    // = 225 of them.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            ASSERT_EQ(shot.pixel(100 + x, 100 + y), first) << x << "," << y;
}

TEST_F(CanvasDrawing, ScriptedRunWithEveryKindOfMarkAndACrop)
{
    model->setTool(EditorTool::pixelate);
    stroke({520, 60}, {700, 160});
    model->setTool(EditorTool::rectangle);
    stroke({60, 60}, {300, 200});
    // Set before the stroke, since the colour applies to marks made from then on.
    model->setColorForNewMarks(Palette::yellow);
    model->setTool(EditorTool::arrow);
    stroke({420, 360}, {320, 230});
    model->setColorForNewMarks(Palette::green);
    model->setTool(EditorTool::pen);
    // With 24 steps the pen gets a point every 7.5 pixels across and 5 down, where the default of
    // 8 would give a coarser path.
    stroke({80, 300}, {260, 420}, {}, 24);
    model->setColorForNewMarks(Palette::cyan);
    model->setTool(EditorTool::marker);
    stroke({480, 420}, {720, 420}, {}, 12);
    model->setColorForNewMarks(Palette::white);
    key(Qt::Key_T);
    press(90, 230);
    release(90, 230);
    // The click has opened the text field, so the words are typed into it directly and Return
    // finishes the mark.
    QTest::keyClicks(canvas->textField(), QStringLiteral("Look here"));
    QTest::keyClick(canvas->textField(), Qt::Key_Return);
    // Pixelation, rectangle, arrow, pen, marker and text: one mark each. The crop drawn next is
    // kept apart from them in the state.
    ASSERT_EQ(marks().size(), 6u);
    key(Qt::Key_C);
    stroke({40, 40}, {760, 460});
    key(Qt::Key_C); // show the crop chrome over the whole capture
    model->setTool(EditorTool::select);
    model->setTool(EditorTool::crop);
    // The same rectangle as the stroke above: 760 - 40 = 720 wide and 460 - 40 = 420 high.
    canvas->simulateDraft(std::nullopt, Rect(40, 40, 720, 420));
    settle();
    const QImage shot = picture();
    QDir().mkpath(outputDir());
    ASSERT_TRUE(shot.save(QDir(outputDir()).filePath(QStringLiteral("editor-canvas.png"))));
    EXPECT_TRUE(model->state().crop);
}

TEST_F(CanvasDrawing, ALargeImageIsShownFromItsReducedCopyUntilZoomedIn)
{
    // The copy is told apart by its colour; a real one is the same picture, smaller.
    QImage image(6000, 3000, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 40));
    QImage preview(3000, 1500, QImage::Format_RGB32);
    preview.fill(qRgb(40, 40, 200));
    model = EditorModel::create(image, 1, std::nullopt, nullptr, QDateTime::currentDateTime(), ExportService::shared());
    // Set before the view is created, so that its first paint can already use the copy.
    model->setPreview(preview);
    canvas = std::make_unique<CanvasView>(model);
    canvas->resize(1000, 700);
    canvas->show();
    settle();
    const QImage shot = picture();
    const QPoint middle(shot.width() / 2, shot.height() / 2);
    // The 6000 pixels have to fit a view 1000 wide, so the 3000-pixel copy has detail enough; blue
    // in the middle shows that it was the source.
    EXPECT_TRUE(near(shot.pixel(middle), qRgb(40, 40, 200))) << std::hex << shot.pixel(middle);
    QDir().mkpath(outputDir());
    shot.save(QDir(outputDir()).filePath(QStringLiteral("canvas-large-image-preview.png")));
}

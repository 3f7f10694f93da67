// The selection overlay's state machine: drags, squares, moving with Space, window picks, sampling.
#include "capture/SelectionOverlayState.h"
#include "capture/OverlayHintBar.h"

#include "../../core/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// A 1000 x 800 point display with a still of `scale` pixels per point.
SelectionOverlayState makeState(OverlayMode mode = OverlayMode::area, double scale = 1,
                                const QList<WindowTarget> &windows = {})
{
    // The state is given no scale of its own, only the size in points and this still, so the scale
    // has to follow from their ratio: at scale 2 the still is 2000 x 1600 for 1000 x 800 points.
    QImage still(int(1000 * scale), int(800 * scale), QImage::Format_RGB32);
    still.fill(qRgb(10, 20, 30));
    return SelectionOverlayState(Size{1000, 800}, still, mode, windows, QStringLiteral("DISPLAY 1"));
}

// Runs a whole drag with a single move and returns just the selected area; a window picked on
// release is dropped, so window mode tests call the mouse methods themselves.
std::optional<Rect> drag(SelectionOverlayState &s, Point from, Point to, bool shift = false)
{
    s.mouseDown(from);
    s.mouseDragged(to, shift);
    return s.mouseUp().selected;
}

TEST(SelectionOverlayState, ReleaseSmallerThanThreePointsGivesNothingAndClearsTheSelection)
{
    SelectionOverlayState s = makeState();
    // Only 2 points wide but 150 tall: one short side is enough to reject the area.
    EXPECT_FALSE(drag(s, {100, 100}, {98, 250}));
    EXPECT_FALSE(s.selection());
    EXPECT_FALSE(s.isDragging());
    // A new drag can start at once.
    EXPECT_EQ(drag(s, {100, 100}, {300, 200}), Rect(100, 100, 200, 100));
}

TEST(SelectionOverlayState, ShiftMakesASquareInTheDragsDirectionUnlessAnEdgeCutsIt)
{
    struct Case {
        Point from, to;
        Rect expected;
    };
    // The longer of the two distances sets the side, and each axis keeps its own direction. In the
    // second case 60 left and 30 up gives a side of 60, growing left from x 100 to 40. In the
    // last, the side of 50 would reach y 830, so the top edge at 800 leaves a height of 20.
    const Case cases[] = {
        {{100, 100}, {160, 120}, Rect(100, 100, 60, 60)},
        {{100, 100}, {40, 130}, Rect(40, 100, 60, 60)},
        {{100, 100}, {120, 20}, Rect(100, 20, 80, 80)},
        // Clipped by the top edge: no longer square.
        {{900, 780}, {950, 790}, Rect(900, 780, 50, 20)},
    };
    for (const Case &c : cases) {
        SelectionOverlayState s = makeState();
        EXPECT_EQ(drag(s, c.from, c.to, true), c.expected);
    }
}

TEST(SelectionOverlayState, DraggingPastTheEdgeClampsSelectionAndPointer)
{
    SelectionOverlayState s = makeState();
    s.mouseDown({900, 100});
    s.mouseDragged({1300, -50}, false);
    EXPECT_EQ(s.cursor(), (Point{1000, 0}));
    EXPECT_EQ(s.selection(), Rect(900, 0, 100, 100));
}

TEST(SelectionOverlayState, SpaceBeforeTheFirstDragMovesOnlyTheAnchor)
{
    SelectionOverlayState s = makeState();
    s.mouseDown({100, 100});
    s.startRepositioning();
    s.mouseDragged({150, 130}, false);
    EXPECT_FALSE(s.selection());
    // The pointer went 50 right and 30 up, and the anchor went with it. With no selection yet
    // there is nothing else to move.
    EXPECT_EQ(s.dragStart(), (Point{150, 130}));
    s.stopRepositioning();
    s.mouseDragged({250, 230}, false);
    EXPECT_EQ(s.selection(), Rect(150, 130, 100, 100));
}

TEST(SelectionOverlayState, HeldSpaceMovesTheSelectionStopsAtEdgesAndRejoinsThePointer)
{
    SelectionOverlayState s = makeState();
    s.mouseDown({100, 100});
    s.mouseDragged({200, 150}, false);
    ASSERT_EQ(s.selection(), Rect(100, 100, 100, 50));
    s.startRepositioning();
    s.mouseDragged({230, 170}, false);
    EXPECT_EQ(s.selection(), Rect(130, 120, 100, 50));
    // Pushed against the left edge it stops there.
    s.mouseDragged({50, 150}, false);
    // The offset counts from where the pointer was when Space went down, x 200: 50 - 200 = -150
    // would put the left edge at -50, so it is held at 0.
    EXPECT_EQ(s.selection(), Rect(0, 100, 100, 50));
    // It leaves the edge only once the unclamped position is inside again.
    s.mouseDragged({150, 150}, false);
    // Again from the original grab: 100 + (150 - 200) = 50. Adding the last step of 100 to the
    // clamped edge would give 100 instead, and the selection would drift from the pointer.
    EXPECT_EQ(s.selection(), Rect(50, 100, 100, 50));
    // Released: resizing resumes from the moved anchor.
    s.stopRepositioning();
    s.mouseDragged({300, 300}, false);
    EXPECT_EQ(s.selection(), Rect(50, 100, 250, 200));
    EXPECT_EQ(s.mouseUp().selected, Rect(50, 100, 250, 200));
    EXPECT_FALSE(s.isRepositioning());
}

TEST(SelectionOverlayState, WindowModeClickPicksTheFrontmostWindowUnderThePointer)
{
    const WindowTarget front{7, Rect(100, 100, 200, 200), QStringLiteral("Front")};
    const WindowTarget back{8, Rect(50, 50, 400, 400), QStringLiteral("Back")};
    // The list runs from front to back and the first hit wins. Both windows contain (150, 150),
    // while (60, 60) lies only in the back one.
    SelectionOverlayState s = makeState(OverlayMode::window, 1, {front, back});
    s.mouseDown({150, 150});
    EXPECT_EQ(s.mouseUp().picked, front);
    s.mouseDown({60, 60});
    EXPECT_EQ(s.mouseUp().picked, back);
    // The desktop: nothing, and no area either.
    s.mouseDown({800, 700});
    const auto r = s.mouseUp();
    EXPECT_FALSE(r.picked);
    EXPECT_FALSE(r.selected);
    EXPECT_FALSE(s.selection());
}

TEST(SelectionOverlayState, LeavingKeepsThePointerOnlyDuringADrag)
{
    SelectionOverlayState s = makeState();
    s.pointerMoved({500, 400});
    s.pointerExited();
    EXPECT_FALSE(s.cursor());
    s.mouseDown({500, 400});
    s.mouseDragged({1200, 400}, false);
    s.pointerExited();
    // Clamped to the right edge and kept on exit, because the drag still needs a corner to follow.
    EXPECT_EQ(s.cursor(), (Point{1000, 400}));
}

TEST(SelectionOverlayState, PixelSizeAndSamplesReadTheStill)
{
    SelectionOverlayState s = makeState(OverlayMode::area, 2);
    EXPECT_EQ(s.pixelSizeString(Rect(10, 20, 100, 50)), QStringLiteral("200 × 100"));
    EXPECT_EQ(s.sampleColor(0, 0), RGBA(10 / 255.0, 20 / 255.0, 30 / 255.0, 1));
    EXPECT_EQ(s.sampleColor(-1, 0), Palette::void_);
    // Samples are addressed in still pixels. The still is 2000 wide, so column 2000 is the first
    // one outside and gives the same filler colour as a negative column.
    EXPECT_EQ(s.sampleColor(2000, 5), Palette::void_);
}

TEST(SelectionOverlayState, SimulatedSelectionLooksLikeADragFromItsTopLeftCorner)
{
    SelectionOverlayState s = makeState();
    s.simulateSelection(Rect(10, 20, 30, 40), (Point{40, 60}));
    // With y up the top-left corner is (10, 20 + 40), so the anchor lies at y 60.
    EXPECT_EQ(s.dragStart(), (Point{10, 60}));
    EXPECT_EQ(s.cursor(), (Point{40, 60}));
    s.simulateSelection(std::nullopt, std::nullopt);
    EXPECT_FALSE(s.isDragging());
}

} // namespace

// The hint bar names keys as a PC keyboard does, in the bar's capitals.
TEST(OverlayHintBarKeys, NameTheKeysOfAPcKeyboard)
{
    const OverlayHintBar bar;
    EXPECT_EQ(bar.keys(OverlayHintBar::Set::window), (QStringList{"CLICK", "SPACE", "ESC"}));
    EXPECT_EQ(bar.keys(OverlayHintBar::Set::area), (QStringList{"DRAG", "SHIFT", "SPACE", "ESC"}));
    // Space switches modes while idle but moves the selection during a drag, so this set says to
    // hold it.
    EXPECT_EQ(bar.keys(OverlayHintBar::Set::dragging), (QStringList{"SHIFT", "HOLD SPACE", "ESC"}));
}

// The overlay controller over the platform's fake displays: one overlay per still, the pointer followed
// across displays, Space and Escape, results in the stills' pixels, one completion per begin.
#include "capture/OverlayController.h"

#include "FakeScreens.h"
#include "Wait.h"
#include "capture/OverlayWindow.h"
#include "capture/SelectionOverlayView.h"
#include "keys/KeyTrap.h"

#include "../../core/GeometryPrinters.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// The still is sized in native pixels rather than points, so a selection made in a view has to be
// scaled before it fits the image. The index is the number shown to the user, counted from 1, and
// it also tints the fill: red 40 for display 1, 80 for display 2. The screen must have a
// displayID, which is dereferenced here.
DisplayShot shotOf(const platform::Screen &screen, int index)
{
    QImage image(screen.nativeGeometry.size(), QImage::Format_RGB32);
    image.fill(qRgb(40 * index, 90, 140));
    return DisplayShot{screen, *screen.displayID, image, index};
}

class OverlayControllerTest : public ::testing::Test {
protected:
    // Must stay above the controller: members are constructed in declaration order and the
    // controller is built from this source. A test that cares about the pointer sets screens.mouse
    // before begin, because the views already hold their cursor when begin returns.
    platform::FakeScreenSource screens = platform::FakeScreenSource::twoDisplays();
    OverlayController controller{screens};
    // Filled by the completion that the begin helper passes, so its size counts completions over
    // all such begins in a test.
    QList<OverlayResult> results;

    QList<DisplayShot> bothShots() const { return {shotOf(screens.list[0], 1), shotOf(screens.list[1], 2)}; }

    void begin(const QList<DisplayShot> &shots, const QList<WindowList::Info> &windows = {},
               OverlayMode mode = OverlayMode::area)
    {
        controller.begin(shots, windows, mode, [this](const OverlayResult &r) { results.append(r); });
    }

    // Views come in the order of the stills given to begin, not by display number. Valid only
    // while an overlay is up, since the list is empty once the completion runs.
    SelectionOverlayView *view(int i) const { return controller.overlayViews().at(i); }
};

TEST_F(OverlayControllerTest, OneOverlayPerStillWithThePointerOnlyWhereItIs)
{
    // On the external display, 100 points in from its left edge.
    screens.mouse = {1612, 500};
    begin(bothShots());
    ASSERT_TRUE(controller.isActive());
    ASSERT_EQ(controller.overlayViews().size(), 2);
    EXPECT_EQ(view(0)->size(), QSize(1512, 982));
    EXPECT_EQ(view(1)->size(), QSize(1920, 1080));
    EXPECT_FALSE(view(0)->state().cursor());
    // The second display starts at x 1512, so 1612 becomes 100. Screen space has y up and the
    // displays share their top edge, which puts the taller one's bottom at 982 - 1080 = -98; 500 +
    // 98 gives 598.
    EXPECT_EQ(view(1)->state().cursor(), (Point{100, 598}));
    EXPECT_EQ(view(0)->state().displayLabel(), QStringLiteral("DISPLAY 1"));
    EXPECT_EQ(view(1)->state().displayLabel(), QStringLiteral("DISPLAY 2"));

    // Moving onto the first display takes the pointer away from the second.
    view(0)->setCursorPosition(Point{10, 10});
    controller.overlayDidMovePointer(view(0));
    EXPECT_FALSE(view(1)->state().cursor());
    EXPECT_EQ(view(0)->state().cursor(), (Point{10, 10}));
    controller.cancel();
}

TEST_F(OverlayControllerTest, AnotherDisplayCannotTakeThePointerDuringADrag)
{
    screens.mouse = {100, 100};
    begin(bothShots());
    // Puts the first view in the middle of a drag, and that is what makes the controller refuse
    // the move reported by the second view below.
    view(0)->simulateSelection(Rect(10, 10, 50, 50), (Point{60, 60}));
    view(1)->setCursorPosition(Point{5, 5});
    controller.overlayDidMovePointer(view(1));
    EXPECT_EQ(view(0)->state().cursor(), (Point{60, 60}));
    controller.cancel();
}

TEST_F(OverlayControllerTest, SelectionOnATwoTimesDisplayBecomesStillPixelsFromTheTopLeft)
{
    begin(bothShots());
    controller.overlayDidSelect(view(0), Rect(10, 20, 100, 50));
    ASSERT_EQ(results.size(), 1);
    const OverlayResult::Area *area = results[0].asArea();
    ASSERT_TRUE(area);
    // View points have y up while still pixels have y down. The selection's top is at 20 + 50 =
    // 70, which is 982 - 70 = 912 points below the display's top; at scale 2 that is y 1824, with
    // x 20 and size 200 by 100.
    EXPECT_EQ(area->pixelRect, Rect(20, 1824, 200, 100));
    EXPECT_EQ(area->shot.index, 1);
    EXPECT_FALSE(controller.isActive());
}

TEST_F(OverlayControllerTest, StraddlingWindowIsATargetOnBothDisplaysAndItsFallbackIsClipped)
{
    // Display space: top-left of the primary, y down. From x 1412 to 1712: 100 points on each display.
    const WindowList::Info straddling{42, Rect(1412, 100, 300, 200), QStringLiteral("Editor")};
    // Starts at x 3000, past the first display's right edge at 1512, so only the second view may
    // list it. Hence one target on the first view and two on the second.
    const WindowList::Info elsewhere{43, Rect(3000, 100, 100, 100), QStringLiteral("Far")};
    begin(bothShots(), {straddling, elsewhere});
    ASSERT_EQ(view(0)->state().windows().size(), 1);
    ASSERT_EQ(view(1)->state().windows().size(), 2);
    const WindowTarget onFirst = view(0)->state().windows().first();
    // Only y is flipped: 982 - (100 + 200) = 682. The frame keeps its full width of 300 although
    // 200 points lie off this display; the clipping is done for the fallback alone.
    EXPECT_EQ(onFirst.frame, Rect(1412, 682, 300, 200));
    controller.overlayDidPick(view(0), onFirst);
    ASSERT_EQ(results.size(), 1);
    const OverlayResult::Window *window = results[0].asWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->id, 42u);
    // The 100 visible points at scale 2, 200 pixels down from the top.
    EXPECT_EQ(window->fallback.pixelRect, Rect(2824, 200, 200, 400));
    EXPECT_EQ(window->fallback.shot.index, 1);
}

TEST_F(OverlayControllerTest, SpaceSwitchesEveryDisplayUnlessADragIsInProgress)
{
    begin(bothShots());
    controller.spacePressed();
    EXPECT_EQ(view(0)->mode(), OverlayMode::window);
    EXPECT_EQ(view(1)->mode(), OverlayMode::window);
    EXPECT_EQ(view(1)->cursor().shape(), Qt::PointingHandCursor);
    // The release between the two presses makes the second one a fresh press, which switches back
    // to area mode.
    controller.spaceReleased();
    controller.spacePressed();
    EXPECT_EQ(view(0)->mode(), OverlayMode::area);
    EXPECT_EQ(view(1)->cursor().shape(), Qt::CrossCursor);
    controller.spaceReleased();

    // With a drag running in the second view, Space changes meaning: it moves that one selection
    // for as long as the key is held, and neither the mode nor the other view is affected.
    view(1)->simulateSelection(Rect(10, 10, 50, 50), (Point{60, 60}));
    controller.spacePressed();
    EXPECT_EQ(view(0)->mode(), OverlayMode::area);
    EXPECT_TRUE(view(1)->state().isRepositioning());
    EXPECT_FALSE(view(0)->state().isRepositioning());
    controller.spaceReleased();
    EXPECT_FALSE(view(1)->state().isRepositioning());
    controller.cancel();
}

TEST_F(OverlayControllerTest, EscapeTwiceOrAfterASelectionCompletesOnce)
{
    begin(bothShots());
    controller.escapePressed();
    // The first Escape has already completed this begin, so the second finds nothing to end and
    // must not add another result.
    controller.escapePressed();
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].isCancelled());

    begin(bothShots());
    controller.overlayDidSelect(view(0), Rect(0, 0, 10, 10));
    controller.escapePressed();
    // One cancellation from the first begin and one selection from the second; the Escape after
    // the selection adds none.
    EXPECT_EQ(results.size(), 2);
}

TEST_F(OverlayControllerTest, BeginWhileUpLeavesTheRunningOverlayAlone)
{
    begin(bothShots());
    const QList<SelectionOverlayView *> before = controller.overlayViews();
    bool secondCalled = false;
    // Differs from the running overlay in both the number of stills and the mode, so if any of it
    // were taken over, the view list or the mode below would change.
    controller.begin({shotOf(screens.list[0], 1)}, {}, OverlayMode::window,
                     [&](const OverlayResult &) { secondCalled = true; });
    EXPECT_EQ(controller.overlayViews(), before);
    EXPECT_EQ(view(0)->mode(), OverlayMode::area);
    controller.cancel();
    // A begin can also complete on a later turn of the event loop, as one without stills does, so
    // the loop has to run before it is certain that the refused completion stays uncalled.
    QTest::qWait(20);
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(results.size(), 1);
}

TEST_F(OverlayControllerTest, ThirdDisplayKeepsItsNumberWhenTheSecondWasSkipped)
{
    // The second still sits at list position 1 but carries index 3. The label must follow the
    // index, or it would read DISPLAY 2.
    begin({shotOf(screens.list[0], 1), shotOf(screens.list[1], 3)});
    EXPECT_EQ(view(1)->state().displayLabel(), QStringLiteral("DISPLAY 3"));
    controller.cancel();
}

TEST_F(OverlayControllerTest, BeginWithoutStillsCancelsOnTheNextTurnAndHoldsNothing)
{
    begin({});
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.keyTrap());
    // The completion must not run inside begin itself, so that a caller can finish its own setup
    // first; it arrives only when the wait below turns the event loop.
    EXPECT_TRUE(results.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !results.isEmpty(); }, 1000));
    EXPECT_TRUE(results[0].isCancelled());
    // The next capture is not dropped.
    begin(bothShots());
    EXPECT_TRUE(controller.isActive());
    controller.cancel();
    EXPECT_EQ(results.size(), 2);
}

TEST_F(OverlayControllerTest, CompletionRunsWithEveryOverlayTakenDown)
{
    bool checked = false;
    // Guarded pointers turn null when their object is destroyed, which lets the test tell a
    // destroyed view from a window that is merely hidden. Both lists are captured by reference and
    // filled after begin, before Escape runs the completion.
    QList<QPointer<OverlayWindow>> windows;
    QList<QPointer<SelectionOverlayView>> views;
    controller.begin(bothShots(), {}, OverlayMode::area, [&](const OverlayResult &) {
        checked = true;
        EXPECT_FALSE(controller.isActive());
        EXPECT_TRUE(controller.overlayWindows().isEmpty());
        EXPECT_TRUE(controller.overlayViews().isEmpty());
        EXPECT_FALSE(controller.keyTrap());
        for (const QPointer<OverlayWindow> &w : windows)
            EXPECT_FALSE(w->isVisible());
    });
    for (OverlayWindow *w : controller.overlayWindows())
        windows.append(w);
    for (SelectionOverlayView *v : controller.overlayViews())
        views.append(v);
    controller.escapePressed();
    EXPECT_TRUE(checked);
    // The views go once the event loop has run; the windows wait, hidden, for the next overlay.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(views.begin(), views.end(),
                           [](const QPointer<SelectionOverlayView> &v) { return v.isNull(); });
    }));
    begin(bothShots());
    ASSERT_EQ(controller.overlayWindows().size(), 2);
    // The very same window objects come back, in the same order, and are fitted to their displays
    // again.
    EXPECT_EQ(controller.overlayWindows()[0], windows[0]);
    EXPECT_EQ(controller.overlayWindows()[1], windows[1]);
    EXPECT_EQ(controller.overlayWindows()[1]->size(), QSize(1920, 1080));
    controller.cancel();
}

TEST_F(OverlayControllerTest, NestedLoopInTheCompletionFindsNoOverlayAndCanStartAnother)
{
    // A completion that shows a modal alert runs a nested event loop before it returns.
    begin(bothShots());
    QList<QPointer<OverlayWindow>> first;
    for (OverlayWindow *w : controller.overlayWindows())
        first.append(w);
    bool secondDone = false;
    controller.cancel();
    controller.begin(bothShots(), {}, OverlayMode::area, [&](const OverlayResult &) {
        QEventLoop alert;
        // A zero timer fires only once alert.exec() is running, so these checks happen while the
        // outer completion has not yet returned.
        QTimer::singleShot(0, &alert, [&] {
            for (const QPointer<OverlayWindow> &w : first)
                EXPECT_TRUE(!w || !w->isVisible());
            EXPECT_FALSE(controller.keyTrap());
            // Starting an overlay from inside a completion works only if the controller has
            // dropped its state before calling that completion; otherwise this begin would be
            // ignored as one made while an overlay is up.
            controller.begin(bothShots(), {}, OverlayMode::area,
                             [&](const OverlayResult &r) { secondDone = r.isCancelled(); });
            EXPECT_TRUE(controller.isActive());
            controller.escapePressed();
            alert.quit();
        });
        alert.exec();
    });
    // Returns only after the nested loop has quit, so secondDone can be checked straight away.
    controller.escapePressed();
    EXPECT_TRUE(secondDone);
    EXPECT_FALSE(controller.isActive());
}

TEST_F(OverlayControllerTest, KeysTheTrapCouldNotTakeAreAnsweredByTheOverlayOnce)
{
    begin(bothShots());
    ASSERT_TRUE(controller.keyTrap());
    // Offscreen there are no global keys at all: the trap holds none, so the overlay answers both.
    EXPECT_EQ(controller.keyTrap()->registrationCount(), 0);
    EXPECT_EQ(controller.overlayKeys(), (QSet<quint16>{53, 49}));
    OverlayWindow *window = controller.overlayWindows().first();
    // The second argument is true for key down and false for key up. Code 49 acts here as Space
    // and switches the mode, while 53 acts as Escape and cancels.
    window->onKey(49, true);
    EXPECT_EQ(view(0)->mode(), OverlayMode::window);
    window->onKey(49, false);
    window->onKey(53, true);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].isCancelled());
}

} // namespace

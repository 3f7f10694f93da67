/*
 * Checks how CaptureService chooses displays, numbers them, reports their scale and turns failures
 * into errors, with fakes in place of a desktop. The service is built once per test from a fake
 * screen source and a fake capturer, and tests change those fakes afterwards, just before the
 * call. A display is captured only when the screen list and the capturer's display list both hold
 * its id. The service's results are tasks, so each is run through test::await, and that is also
 * where their exceptions come out. The last three tests need no fakes and check plain values.
 */
#include "capture/CaptureService.h"

#include "FakeScreenCapturer.h"
#include "FakeScreens.h"

#include "Await.h"
#include <gtest/gtest.h>

using namespace lumenframe;
using platform::CaptureDisplay;
using platform::FakeScreenCapturer;
using platform::FakeScreenSource;

namespace {

// Two displays as the fake screens describe them, with the server listing both.
struct CaptureServiceTest : ::testing::Test {
    FakeScreenSource screens = FakeScreenSource::twoDisplays();
    FakeScreenCapturer capturer;
    // Declared after the two fakes because members are constructed in declaration order and the
    // service is built from both.
    CaptureService service{screens, capturer};

    void SetUp() override
    {
        // Native pixels: the second display starts at x 3024, the right edge of the first.
        capturer.displayList = {CaptureDisplay{1, QRect(0, 0, 3024, 1964)},
                                CaptureDisplay{2, QRect(3024, 0, 1920, 1080)}};
    }

    // Adds a third display to the right of the external one.
    void addThirdScreen()
    {
        // A copy of the external screen, so whatever is not overwritten below carries over. The
        // two x values are the same edge in different units: 1512 + 1920 = 3432 points and 3024 +
        // 1920 = 4944 pixels.
        platform::Screen third = screens.list[1];
        third.name = QStringLiteral("Projector");
        third.frame = Rect(3432, 0, 800, 600);
        third.displayID = 3;
        third.nativeGeometry = QRect(4944, 0, 800, 600);
        screens.list.append(third);
        capturer.displayList.append(CaptureDisplay{3, third.nativeGeometry});
    }

    // Runs the task and returns the kind of the CaptureError it throws. An exception of another
    // type is not caught here and fails the test by itself.
    template <class T> static CaptureError::Kind errorOf(QCoro::Task<T> task)
    {
        try {
            test::await(std::move(task));
        } catch (const CaptureError &e) {
            return e.kind();
        }
        // ADD_FAILURE records the failure but does not return, so a value still has to follow.
        ADD_FAILURE() << "no CaptureError was thrown";
        return CaptureError::Kind(-1);
    }
};

TEST_F(CaptureServiceTest, ScreenUnderMouseIsTheDisplayHoldingThePointer)
{
    // The pointer is in points: x 2000 is past the first screen's 1512 points, though it would
    // still be inside that display's 3024 pixels.
    screens.mouse = {2000, 300};
    const DisplayShot shot = test::await(service.captureScreenUnderMouse());
    EXPECT_EQ(shot.displayID, 2u);
    EXPECT_EQ(shot.index, 2);
    EXPECT_EQ(shot.screen.name, QStringLiteral("External"));
    EXPECT_EQ(shot.image.size(), QSize(1920, 1080));
    EXPECT_DOUBLE_EQ(shot.pointScale(), 1.0);
}

TEST_F(CaptureServiceTest, StillOfARetinaDisplayHasTwicePointSizeAndScaleTwo)
{
    screens.mouse = {10, 10};
    const DisplayShot shot = test::await(service.captureScreenUnderMouse());
    EXPECT_EQ(shot.image.size(), QSize(3024, 1964));
    // 3024 image pixels over a frame 1512 points wide gives 2.
    EXPECT_DOUBLE_EQ(shot.pointScale(), 2.0);
}

TEST_F(CaptureServiceTest, PointerOutsideEveryScreenTakesTheMainScreen)
{
    screens.mouse = {-500, -500};
    // The second screen is made the main one, so falling back to the first entry of the list would
    // not pass.
    screens.mainIndex = 1;
    EXPECT_EQ(test::await(service.captureScreenUnderMouse()).displayID, 2u);
}

TEST_F(CaptureServiceTest, ScreenUnderMouseFailsWithNoDisplays)
{
    // Each case breaks a different link between pointer, screen and display. The last two damage
    // the first screen, which is the one chosen in the fakes' starting state.
    struct Case {
        const char *name;
        std::function<void(CaptureServiceTest &)> arrange;
    };
    const Case cases[] = {
        {"no screen under the pointer and no main screen",
         [](CaptureServiceTest &t) {
             t.screens.mouse = {-500, -500};
             t.screens.mainIndex = std::nullopt;
         }},
        {"screen without a display id", [](CaptureServiceTest &t) { t.screens.list[0].displayID = std::nullopt; }},
        {"display disconnected", [](CaptureServiceTest &t) { t.capturer.displayList.removeFirst(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so both fakes are put back after each; otherwise a removed
        // display would still be missing in the next case.
        FakeScreenSource saved = screens;
        QList<CaptureDisplay> savedDisplays = capturer.displayList;
        c.arrange(*this);
        EXPECT_EQ(errorOf(service.captureScreenUnderMouse()), CaptureError::noDisplays);
        screens = saved;
        capturer.displayList = savedDisplays;
    }
}

TEST_F(CaptureServiceTest, AllDisplaysInScreenOrderWithOneBasedIndices)
{
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    // ASSERT, because the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(shots.size(), 2);
    EXPECT_EQ(shots[0].displayID, 1u);
    EXPECT_EQ(shots[0].index, 1);
    EXPECT_EQ(shots[1].displayID, 2u);
    EXPECT_EQ(shots[1].index, 2);
}

TEST_F(CaptureServiceTest, DisconnectedDisplayLeavesAGapInTheNumbering)
{
    addThirdScreen();
    // Takes display 2 from the capturer only; the screen list still names it. The index counts
    // places in the screen list, so the remaining shots are 1 and 3, not 1 and 2.
    capturer.displayList.removeAt(1);
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    ASSERT_EQ(shots.size(), 2);
    EXPECT_EQ(shots[0].index, 1);
    EXPECT_EQ(shots[1].index, 3);
    EXPECT_EQ(shots[1].displayID, 3u);
}

TEST_F(CaptureServiceTest, AllDisplaysWithoutAnyMatchThrowsInsteadOfAnEmptyList)
{
    // No screen has id 99, so nothing matches although the capturer does list a display.
    capturer.displayList = {CaptureDisplay{99, QRect(0, 0, 10, 10)}};
    EXPECT_EQ(errorOf(service.captureAllDisplays()), CaptureError::noDisplays);
}

TEST_F(CaptureServiceTest, FailedStillFailsTheWholeCallWithThePlatformText)
{
    // The platform's failure must come through as CaptureFailure with its text unchanged, not as a
    // CaptureError.
    capturer.stillFailure = QStringLiteral("The screen could not be read.");
    try {
        test::await(service.captureAllDisplays());
        FAIL() << "no failure";
    } catch (const platform::CaptureFailure &e) {
        EXPECT_EQ(e.description(), QStringLiteral("The screen could not be read."));
    }
}

TEST_F(CaptureServiceTest, NullStillIsAFailureNotAnEmptyPicture)
{
    // Display 1, where the pointer is put, yields a null image without reporting a failure itself.
    capturer.stills.insert(1, QImage());
    screens.mouse = {10, 10};
    EXPECT_THROW(test::await(service.captureScreenUnderMouse()), platform::CaptureFailure);
}

TEST_F(CaptureServiceTest, UnreadableContentIsPermissionDeniedOnlyWithoutAccess)
{
    // The same failure is read in two ways: without access it becomes permissionDenied, with
    // access it stays the platform's own failure.
    capturer.displaysFailure = QStringLiteral("There is no X11 display to capture.");
    capturer.granted = false;
    EXPECT_EQ(errorOf(service.captureAllDisplays()), CaptureError::permissionDenied);
    EXPECT_EQ(errorOf(service.captureScreenUnderMouse()), CaptureError::permissionDenied);

    capturer.granted = true;
    EXPECT_THROW(test::await(service.captureAllDisplays()), platform::CaptureFailure);
}

TEST_F(CaptureServiceTest, WindowGoneWhenTheServerNoLongerHasIt)
{
    EXPECT_EQ(errorOf(service.captureWindow(0x400001)), CaptureError::windowGone);

    // A fully transparent picture is still a valid capture; only an unknown window id counts as
    // gone.
    QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    capturer.windowImages.insert(0x400002, {image, 2});
    const CaptureService::WindowCapture window = test::await(service.captureWindow(0x400002));
    EXPECT_EQ(window.image.size(), QSize(80, 60));
    EXPECT_DOUBLE_EQ(window.pointScale, 2);
}

TEST(DisplayShot, PointScaleOfAZeroWidthFrameIsTheBackingScale)
{
    DisplayShot shot;
    // Dividing the image width by this frame's width would be a division by zero, so the backing
    // scale has to answer.
    shot.screen.frame = Rect(0, 0, 0, 900);
    shot.screen.backingScaleFactor = 3;
    shot.image = QImage(100, 100, QImage::Format_RGB32);
    EXPECT_DOUBLE_EQ(shot.pointScale(), 3);
}

TEST(CaptureService, StillSizeRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(CaptureService::stillSize({1512, 982}, 2), (Size{3024, 1964}));
    // 100.25 * 2 = 200.5 becomes 201 and 10.1 * 2 = 20.2 becomes 20. Below, 683 * 1.5 = 1024.5
    // becomes 1025, where rounding halves to even would give 1024.
    EXPECT_EQ(CaptureService::stillSize({100.25, 10.1}, 2), (Size{201, 20}));
    EXPECT_EQ(CaptureService::stillSize({683, 384}, 1.5), (Size{1025, 576}));
}

TEST(CaptureError, DescriptionsAreTheTextsUsersSee)
{
    EXPECT_EQ(CaptureError(CaptureError::permissionDenied).description(),
              QStringLiteral("Screen recording permission is off."));
    EXPECT_EQ(CaptureError(CaptureError::noDisplays).description(), QStringLiteral("No displays to capture."));
    EXPECT_EQ(CaptureError(CaptureError::windowGone).description(),
              QStringLiteral("That window closed before it could be captured."));
    EXPECT_STREQ(CaptureError(CaptureError::windowGone).what(), "That window closed before it could be captured.");
    // Equality goes by kind, so two separately built errors can be equal.
    EXPECT_EQ(CaptureError(CaptureError::noDisplays), CaptureError(CaptureError::noDisplays));
    EXPECT_FALSE(CaptureError(CaptureError::noDisplays) == CaptureError(CaptureError::windowGone));
}

} // namespace

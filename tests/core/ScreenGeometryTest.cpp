/*
 * Checks the ScreenGeometry conversions with hand-worked numbers. Points start in screen space (y
 * up) or display space (y down from the primary screen's top), pass through a view's own
 * coordinates (y up) and end as image pixels with row 0 at the top. The other tests cover
 * clamping, dragging out and moving a selection, and fitting a picture into a space. Tables of
 * named cases hold most of the edge cases.
 */
#include "ScreenGeometry.h"

#include "GeometryPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumenframe;
namespace SG = ScreenGeometry;

TEST(ScreenGeometry, FlipsBetweenScreenAndDisplaySpace)
{
    const Rect screen(0, 0, 100, 50);
    // The flip is primary height minus y minus height: 900 - 0 - 50 = 850. Applying it twice gives
    // the start again, which the next line relies on. A height of -40 from y = 100 is first read
    // as y = 60, height 40, giving 900 - 60 - 40 = 800.
    EXPECT_EQ(SG::cgRect(screen, 900), Rect(0, 850, 100, 50));
    EXPECT_EQ(SG::cocoaRect(SG::cgRect(screen, 900), 900), screen);
    EXPECT_EQ(SG::cocoaRect(Rect(10, 100, 20, -40), 900), Rect(10, 800, 20, 40)) << "read standardized";
    EXPECT_TRUE(SG::cgRect(Rect::null(), 900).isNull());
}

TEST(ScreenGeometry, ViewRectOnASecondScreen)
{
    const Rect second(1440, 0, 1920, 1080);
    // The flip uses the primary height even for another screen; only then is that screen's origin
    // subtracted. Here y is 900 + 100 - 100 = 900 and x is 1500 - 1440 = 60.
    EXPECT_EQ(SG::viewRect(Rect(1500, -100, 200, 100), second, 900), Rect(60, 900, 200, 100));
    EXPECT_EQ(SG::viewRect(Rect(10, 20, 30, 40), Rect(0, 0, 1440, 900), 900), Rect(10, 840, 30, 40));
}

// A window seen on two displays of different scale ends up at the same image pixels the capture of
// each display holds.
TEST(ScreenGeometry, WindowToPixelsOnDisplaysOfDifferentScale)
{
    const double primaryHeight = 900;
    struct Display {
        Rect frame; // screen space, points
        double scale;
    };
    const Display retina{{0, 0, 1440, 900}, 2};
    // This frame's top, -180 + 1080 = 900, is level with the primary's, so display y and pixel row
    // agree at scale 1. The window at y = 300 has view y 900 - 300 - 100 + 180 = 680, and 1080 -
    // 680 - 100 gives row 300 again.
    const Display plain{{1440, -180, 1920, 1080}, 1};
    struct Case {
        const char *name;
        Display display;
        Rect window; // display space, points
        Rect pixels;
    } cases[] = {
        {"scale 2 primary", retina, {100, 100, 200, 100}, {200, 200, 400, 200}},
        {"scale 1 second, lower", plain, {1500, 300, 200, 100}, {60, 300, 200, 100}},
        {"window crossing the edge is cut", plain, {1340, 0, 200, 50}, {0, 0, 100, 50}},
    };
    for (const Case &c : cases) {
        const Rect view = SG::viewRect(c.window, c.display.frame, primaryHeight);
        const Size viewSize = c.display.frame.size;
        const Size pixels{viewSize.width * c.display.scale, viewSize.height * c.display.scale};
        EXPECT_EQ(SG::pixelRect(view, viewSize, pixels), c.pixels) << c.name;
    }
}

// The far edges belong to the range: x = 150 becomes 100, not 99, so a selection can reach the
// full width.
TEST(ScreenGeometry, ClampReachesTheMaximumEdges)
{
    const Rect bounds(0, 0, 100, 50);
    EXPECT_EQ(SG::clamp({150, -3}, bounds), (Point{100, 0}));
    EXPECT_EQ(SG::clamp({20, 30}, bounds), (Point{20, 30}));
    EXPECT_EQ(SG::clamp({-1, 99}, bounds), (Point{0, 50}));
}

// A square takes the longer of the two drag distances and keeps each direction: (50, 50) to (20,
// 40) has side 30 and extends left and down in y. A distance of zero counts as positive. Bounds
// are applied after squaring, so the result may stop being square, as in the 20 by 30 case.
TEST(ScreenGeometry, SelectionRect)
{
    const Rect bounds(0, 0, 100, 100);
    struct Case {
        const char *name;
        Point from, to;
        bool square;
        Rect expected;
    } cases[] = {
        {"square up-left", {50, 50}, {20, 40}, true, {20, 20, 30, 30}},
        {"free up-left", {50, 50}, {20, 40}, false, {20, 40, 30, 10}},
        {"clamped point by point", {10, 10}, {-50, 500}, false, {0, 10, 10, 90}},
        {"square cut by bounds", {80, 80}, {90, 50}, true, {80, 50, 20, 30}},
        {"zero drag squares positively", {10, 10}, {10, 30}, true, {10, 10, 20, 20}},
        {"no drag", {10, 10}, {10, 10}, false, {10, 10, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SG::selectionRect(c.from, c.to, bounds, c.square), c.expected) << c.name;
}

TEST(ScreenGeometry, MoveKeepsTheRectangleInside)
{
    const Rect bounds(0, 0, 100, 100);
    EXPECT_EQ(SG::move(Rect(40, 40, 50, 50), {30, 0}, bounds), Rect(50, 40, 50, 50));
    EXPECT_EQ(SG::move(Rect(40, 40, 50, 50), {-80, -5}, bounds), Rect(0, 35, 50, 50));
    // A rectangle wider than the bounds cannot fit, so its minimum edge is held at the bounds'
    // minimum whatever the drag.
    for (double dx : {-100.0, 0.0, 30.0, 500.0}) {
        EXPECT_EQ(SG::move(Rect(10, 10, 150, 20), {dx, 0}, bounds).minX(), 0) << dx;
    }
}

// Edges are scaled, flipped and rounded outward, except that an edge very close to a whole pixel
// snaps to it. So 10.3 to 40.3 at scale 2 is 20.6 to 80.6 and becomes 20 to 81, while 20.0005 to
// 79.9995 stays 20 to 80.
TEST(ScreenGeometry, PixelRect)
{
    struct Case {
        const char *name;
        Rect view;
        Size viewSize, imageSize;
        Rect expected;
    } cases[] = {
        {"doubles and flips", {10, 20, 30, 40}, {100, 100}, {200, 200}, {20, 80, 60, 80}},
        {"near-whole edges snap", {10.00025, 20, 29.9995, 40}, {100, 100}, {200, 200}, {20, 80, 60, 80}},
        {"fractions grow outward", {10.3, 20, 30, 40}, {100, 100}, {200, 200}, {20, 80, 61, 80}},
        {"cut to the image", {-10, -10, 50, 50}, {100, 100}, {100, 100}, {0, 60, 40, 40}},
        {"non-uniform scale", {0, 0, 50, 50}, {100, 100}, {300, 100}, {0, 50, 150, 50}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SG::pixelRect(c.view, c.viewSize, c.imageSize), c.expected) << c.name;
    // Two different empty answers: a view side that is zero or negative gives the zero rectangle,
    // a rectangle wholly outside the image gives the null one.
    EXPECT_EQ(SG::pixelRect({1, 1, 5, 5}, {0, 100}, {100, 100}), Rect::zero());
    EXPECT_EQ(SG::pixelRect({1, 1, 5, 5}, {100, -1}, {100, 100}), Rect::zero());
    EXPECT_TRUE(SG::pixelRect({200, 200, 5, 5}, {100, 100}, {100, 100}).isNull());
}

TEST(ScreenGeometry, PixelPoint)
{
    const Size view{100, 50};
    const Size image{200, 100};
    struct Case {
        Point p;
        SG::PixelPoint expected;
    } cases[] = {
        {{0, 0}, {0, 99}},      // bottom edge: the last row
        {{0, 50}, {0, 0}},      // top edge: row 0
        {{100, 25}, {199, 50}}, // right edge stays inside
        {{-30, 80}, {0, 0}},    // outside is limited
        {{10.4, 10.2}, {20, 79}},
    };
    // Positions are cut down to the pixel that holds them: (10.4, 10.2) scales to 20.8 across and
    // (50 - 10.2) * 2 = 79.6 down, so (20, 79).
    for (const Case &c : cases)
        EXPECT_EQ(SG::pixelPoint(c.p, view, image), c.expected);
    EXPECT_EQ(SG::pixelPoint({5, 5}, {0, 10}, image), (SG::PixelPoint{0, 0}));
    EXPECT_EQ(SG::pixelPoint({5, 5}, view, {0.5, 100}), (SG::PixelPoint{0, 0}));
    EXPECT_EQ(SG::pixelPoint({5, 5}, view, {2.9, 3.7}), (SG::PixelPoint{0, 2})) << "image side fractions dropped";
    // Converting an infinite, NaN or huge double to an integer is undefined in C++, so limiting
    // has to come before the conversion. Minus infinity in y lands on the last row because of the
    // flip.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SG::pixelPoint({inf, -inf}, view, image), (SG::PixelPoint{199, 99})) << "no undefined conversion";
    EXPECT_EQ(SG::pixelPoint({std::nan(""), 1e300}, view, image), (SG::PixelPoint{0, 0}));
}

TEST(ScreenGeometry, FitCentresInTheWholeSpace)
{
    // The margin reduces the usable space to 960 by 760, and the smaller ratio, 960 / 2000 = 0.48,
    // wins. Centring uses the full space: (800 - 480) / 2 = 160. The last argument caps the scale,
    // so small pictures are not enlarged past it.
    const SG::Fit big = SG::fit({2000, 1000}, {1000, 800}, 20, 1);
    EXPECT_DOUBLE_EQ(big.scale, 0.48);
    EXPECT_DOUBLE_EQ(big.origin.x, 20);
    EXPECT_DOUBLE_EQ(big.origin.y, 160);
    EXPECT_EQ(SG::fit({100, 50}, {1000, 800}, 20, 1), (SG::Fit{1, {450, 375}}));
    EXPECT_EQ(SG::fit({0, 50}, {1000, 800}, 20, 1), (SG::Fit{1, {0, 0}}));
    EXPECT_DOUBLE_EQ(SG::fit({100, 100}, {30, 30}, 20, 4).scale, 0.01) << "usable size at least 1";
}

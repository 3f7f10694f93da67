/*
 * Checks, on a made-up layout of two displays, which screen is chosen for the pointer, how a
 * rectangle in device pixels becomes one in display coordinates, and when two screen records mean
 * the same display. Frames count y upwards, so a screen's bottom edge is its lowest y, while
 * displayRect() counts y down from the top.
 */
#include "FakeScreens.h"

#include <gtest/gtest.h>

using namespace lumenframe;
using platform::FakeScreenSource;

namespace {

// No `mainIndex` means there is no main screen to fall back on; no `expected` means no screen may
// be returned.
struct MouseCase {
    const char *name;
    Point mouse;
    std::optional<qsizetype> mainIndex;
    std::optional<QString> expected;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of its
// raw bytes.
void PrintTo(const MouseCase &c, std::ostream *os) { *os << c.name; }

class WithMouse : public ::testing::TestWithParam<MouseCase> {};

TEST_P(WithMouse, PicksTheScreenHoldingThePointerElseTheMainOne)
{
    FakeScreenSource screens = FakeScreenSource::twoDisplays();
    screens.mouse = GetParam().mouse;
    screens.mainIndex = GetParam().mainIndex;
    const std::optional<platform::Screen> s = screens.withMouse();
    // Stops here on a mismatch, so `expected` is dereferenced below only when it holds a name.
    ASSERT_EQ(s.has_value(), GetParam().expected.has_value());
    if (s) EXPECT_EQ(s->name, *GetParam().expected);
}

// Built-in: (0, 0, 1512, 982); External: (1512, -98, 1920, 1080).
INSTANTIATE_TEST_SUITE_P(
    Screens, WithMouse,
    ::testing::Values(MouseCase{"inside_primary", {700, 500}, 0, QStringLiteral("Built-in")},
                      MouseCase{"shared_edge_goes_to_the_right_screen", {1512, 500}, 0, QStringLiteral("External")},
                      MouseCase{"just_left_of_the_edge", {1511.9, 500}, 1, QStringLiteral("Built-in")},
                      MouseCase{"bottom_edge_inside", {100, 0}, 1, QStringLiteral("Built-in")},
                      MouseCase{"top_edge_outside", {100, 982}, 1, QStringLiteral("External")},
                      MouseCase{"below_the_external_screen_bottom", {2000, -98}, 0, QStringLiteral("External")},
                      MouseCase{"outside_every_screen", {-10, -10}, 1, QStringLiteral("External")},
                      MouseCase{"outside_without_main", {-10, -10}, std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The external display starts at device x 1512 * 2 = 3024, so 3124 is 100 pixels into it and
// becomes 1512 + 100 = 1612. The last rectangle has 24 pixels on the built-in and 476 on the
// external, so it's measured from the external's origin throughout: 1512 - 24 = 1488, with its
// width of 500 unhalved.
TEST(ScreenSource, DisplayRectUsesTheScaleAndOffsetOfTheHoldingDisplay)
{
    const FakeScreenSource screens = FakeScreenSource::twoDisplays();
    // Built-in at scale 2: device pixels halve.
    EXPECT_EQ(screens.displayRect(QRect(200, 400, 400, 200)), Rect(100, 200, 200, 100));
    // External at scale 1, right of the built-in, tops aligned.
    EXPECT_EQ(screens.displayRect(QRect(3124, 50, 200, 100)), Rect(1612, 50, 200, 100));
    // Mostly on the external display: its scale wins.
    EXPECT_EQ(screens.displayRect(QRect(3000, 0, 500, 100)), Rect(1488, 0, 500, 100));
}

TEST(ScreenSource, IndexOfComparesOutputAndDisplayId)
{
    const FakeScreenSource screens = FakeScreenSource::twoDisplays();
    platform::Screen external = screens.list[1];
    EXPECT_EQ(platform::indexOf(screens.list, external), 1);
    // A display that moves or changes size is still the same one, so the frame must not count in
    // the comparison.
    external.frame = Rect(0, 0, 1, 1);
    EXPECT_EQ(platform::indexOf(screens.list, external), 1);
    external.displayID = 9;
    EXPECT_EQ(platform::indexOf(screens.list, external), std::nullopt);
}

} // namespace

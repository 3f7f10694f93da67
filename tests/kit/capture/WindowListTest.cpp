/*
 * Checks which windows WindowList::filter offers for picking and what it reports about them. Every
 * entry starts as one that passes all the rules, and the table then changes a single property to
 * show on which side of a rule it falls. A separate test covers the order of the result and the
 * name given to a window whose owner is unknown.
 */
#include "capture/WindowList.h"

#include <gtest/gtest.h>

using namespace lumenframe;
using platform::WindowEntry;

namespace {

// Differs from the owner 77 in normalWindow, so a window is our own only where a case says so.
constexpr qint64 ownPID = 4242;

WindowEntry normalWindow(quint32 number)
{
    WindowEntry e;
    e.layer = 0;
    e.ownerPID = 77;
    e.alpha = 1;
    e.number = number;
    e.bounds = Rect(10, 20, 300, 200);
    e.ownerName = QStringLiteral("Editor");
    return e;
}

struct FilterCase {
    const char *name;
    std::function<void(WindowEntry &)> change;
    bool kept;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FilterCase.
void PrintTo(const FilterCase &c, std::ostream *os) { *os << c.name; }

class WindowListFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(WindowListFilter, KeepsOnlyPickableWindows)
{
    WindowEntry e = normalWindow(7);
    GetParam().change(e);
    EXPECT_EQ(WindowList::filter({e}, ownPID).size(), GetParam().kept ? 1 : 0);
}

// An unset layer, number or bounds drops the window, while an unset owner or alpha keeps it. The
// limits are tested from both sides: alpha 0.05 is out and 0.06 in, a side of 39 is out and 40 in,
// and 39.5 is not rounded up. Case names become test names, which allow only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, WindowListFilter,
    ::testing::Values(FilterCase{"normal", [](WindowEntry &) {}, true},
                      FilterCase{"dock_layer", [](WindowEntry &e) { e.layer = 20; }, false},
                      FilterCase{"no_layer", [](WindowEntry &e) { e.layer.reset(); }, false},
                      FilterCase{"own_process", [](WindowEntry &e) { e.ownerPID = ownPID; }, false},
                      FilterCase{"unknown_owner", [](WindowEntry &e) { e.ownerPID.reset(); }, true},
                      FilterCase{"alpha_0_05", [](WindowEntry &e) { e.alpha = 0.05; }, false},
                      FilterCase{"alpha_0_06", [](WindowEntry &e) { e.alpha = 0.06; }, true},
                      FilterCase{"unknown_alpha", [](WindowEntry &e) { e.alpha.reset(); }, true},
                      FilterCase{"no_number", [](WindowEntry &e) { e.number.reset(); }, false},
                      FilterCase{"no_bounds", [](WindowEntry &e) { e.bounds.reset(); }, false},
                      FilterCase{"width_39", [](WindowEntry &e) { e.bounds = Rect(0, 0, 39, 100); }, false},
                      FilterCase{"width_40", [](WindowEntry &e) { e.bounds = Rect(0, 0, 40, 40); }, true},
                      FilterCase{"height_39", [](WindowEntry &e) { e.bounds = Rect(0, 0, 100, 39.5); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowList, KeepsTheServersOrderAndNamesUnnamedOwnersWindow)
{
    WindowEntry front = normalWindow(1);
    WindowEntry own = normalWindow(2);
    own.ownerPID = ownPID;
    WindowEntry back = normalWindow(3);
    back.ownerName.reset();
    // A window partly off the left edge is kept, with its negative x unchanged.
    back.bounds = Rect(-50, 400, 640, 480);

    const QList<WindowList::Info> list = WindowList::filter({front, own, back}, ownPID);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], (WindowList::Info{1, Rect(10, 20, 300, 200), QStringLiteral("Editor")}));
    EXPECT_EQ(list[1], (WindowList::Info{3, Rect(-50, 400, 640, 480), QStringLiteral("Window")}));
}

} // namespace

#pragma once

#include "Screens.h"

namespace lumenframe::platform {

// Screens set by hand, for tests of multi-display logic (the test display has only one).
class FakeScreenSource : public ScreenSource {
public:
    QList<Screen> list;
    // Index into `list` of the main screen; none: no main screen.
    std::optional<qsizetype> mainIndex = 0;
    Point mouse;

    using ScreenSource::mainScreen;
    using ScreenSource::mouseLocation;

    QList<Screen> screens() const override { return list; }
    std::optional<Screen> mainScreen(const QList<Screen> &screens) const override;
    Point mouseLocation(const QList<Screen> &) const override { return mouse; }

    // Two displays side by side, tops aligned: "Built-in" 1512 x 982 points at scale 2 (primary) and
    // "External" 1920 x 1080 points at scale 1 on its right, with display ids 1 and 2.
    static FakeScreenSource twoDisplays();
};

} // namespace lumenframe::platform

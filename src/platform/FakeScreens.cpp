/*
 * Picks the main screen by index from the list it is handed, and builds a ready-made two-display
 * arrangement for tests.
 */
#include "FakeScreens.h"

namespace lumenframe::platform {

std::optional<Screen> FakeScreenSource::mainScreen(const QList<Screen> &screens) const
{
    // Checked against the passed list, not `list`, so an empty or shorter one gives no screen.
    if (!mainIndex || *mainIndex < 0 || *mainIndex >= screens.size()) return std::nullopt;
    return screens[*mainIndex];
}

FakeScreenSource FakeScreenSource::twoDisplays()
{
    FakeScreenSource fake;
    Screen builtIn;
    builtIn.name = QStringLiteral("Built-in");
    builtIn.frame = Rect(0, 0, 1512, 982);
    builtIn.visibleFrame = Rect(0, 0, 1512, 950);
    builtIn.backingScaleFactor = 2;
    builtIn.displayID = 1;
    builtIn.nativeGeometry = QRect(0, 0, 3024, 1964);

    Screen external;
    external.name = QStringLiteral("External");
    // With y growing upwards, -98 + 1080 = 982, the built-in display's top edge.
    external.frame = Rect(1512, -98, 1920, 1080);
    external.visibleFrame = Rect(1512, -98, 1920, 1080);
    external.backingScaleFactor = 1;
    external.displayID = 2;
    external.nativeGeometry = QRect(3024, 0, 1920, 1080);

    fake.list = {builtIn, external};
    fake.mouse = {100, 100};
    return fake;
}

} // namespace lumenframe::platform

#pragma once

#include "Screens.h"

namespace lumenframe::platform {

// Screens from QGuiApplication::screens() (frames, visible frames, scale) joined with a fresh RandR
// query (display ids and device-pixel areas).
class X11ScreenSource : public ScreenSource {
public:
    using ScreenSource::mainScreen;
    using ScreenSource::mouseLocation;

    QList<Screen> screens() const override;
    std::optional<Screen> mainScreen(const QList<Screen> &screens) const override;
    Point mouseLocation(const QList<Screen> &screens) const override;
};

} // namespace lumenframe::platform

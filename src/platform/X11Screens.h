#pragma once

#include "Screens.h"

namespace lumenframe::platform {

// Screens from QGuiApplication::screens() (frames, visible frames, scale) joined with a fresh RandR
// query (display ids and device-pixel areas).
class X11ScreenSource : public ScreenSource {
public:
    QList<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    Point mouseLocation() const override;
};

} // namespace lumenframe::platform

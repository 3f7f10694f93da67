#pragma once

// A brief light over one screen when it is captured whole. Skipped where motion is reduced and where
// no compositor runs (the translucent wash would cover the screen opaquely).

#include "Screens.h"

namespace lumenframe::ScreenFlash {

inline constexpr double alpha = 0.18;
inline constexpr int durationMs = 350;

void show(const platform::Screen &screen);

// Whether a flash would be shown now.
bool wouldShow();

} // namespace lumenframe::ScreenFlash

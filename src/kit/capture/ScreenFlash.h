#pragma once

// A brief light over one screen when it is captured whole. Skipped where motion is reduced.
//
// A compositing manager blends the translucent wash over the live screen. Without one a translucent
// window would be opaque, so the flash shows the still just taken, with the wash blended over it, in
// an opaque window: the same picture the compositor would give.

#include "Screens.h"

#include <QImage>

#include <optional>

namespace lumenframe::ScreenFlash {

inline constexpr double alpha = 0.18;
inline constexpr int durationMs = 350;
// The flash is the sign that the capture was taken: it waits for the capture's PNG to reach the
// clipboard (its paint would hold that copy back) at most this long after the capture.
inline constexpr int latestAfterCaptureMs = 100;

// `still`: the picture of that screen just taken, in device pixels; needed where no compositor runs.
// Without a compositor every step of the fade repaints the whole screen on the interface thread; a
// flash shown while its capture is still being encoded and copied (`fade` off) stays as it is and
// goes, painted once, so that it takes nothing from them.
void show(const platform::Screen &screen, const QImage &still = {}, bool fade = true);

// Whether a flash would be shown now, with or without a still to show.
bool wouldShow(bool withStill);

// Pins the fade's length (tests on a busy machine); std::nullopt returns to durationMs.
void setDurationOverride(std::optional<int> ms);

int latestAfterCapture();
// Pins that wait (tests that need the copy to come first); std::nullopt returns to latestAfterCaptureMs.
void setLatestAfterCaptureOverride(std::optional<int> ms);

} // namespace lumenframe::ScreenFlash

#pragma once

namespace lumenframe {

// What the selection overlay picks: an area dragged out, or a window clicked.
enum class OverlayMode { area, window };

} // namespace lumenframe

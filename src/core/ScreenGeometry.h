#pragma once

// The one home of coordinate conversion between the spaces of a capture:
//  - screen space: desktop points, origin at the bottom-left of the primary display, y up;
//  - display space: desktop points, origin at the top-left of the primary display, y down;
//  - view space: a view's own points, origin at its bottom-left corner, y up;
//  - image pixels: the captured image, origin at its top-left corner, y down.
// Everything here is pure; sizes that are not positive give neutral results instead of failing.

#include "Geometry.h"

#include <cstdint>

namespace lumenframe {

namespace ScreenGeometry {

// Between screen and display space; one rule that is its own inverse.
Rect cgRect(const Rect &fromCocoa, double primaryHeight);
Rect cocoaRect(const Rect &fromCG, double primaryHeight);

// A display-space rectangle in the view space of a view that fills the screen whose screen-space
// frame is `screenFrame`.
Rect viewRect(const Rect &fromCG, const Rect &screenFrame, double primaryHeight);

// The rectangle dragged from `from` to `to`, both first clamped into `within`; with `square`, the
// longer side wins in both directions and the result is cut by the bounds again.
Rect selectionRect(Point from, Point to, const Rect &within, bool square);

// The point moved inside the rectangle; the maximum edges are reachable.
Point clamp(Point p, const Rect &to);

// The rectangle moved by `by` and kept inside `within`; a rectangle larger than the bounds in one
// direction is pinned to their minimum edge in that direction.
Rect move(const Rect &rect, Vector by, const Rect &within);

// A view-space rectangle in whole image pixels, grown outward to pixel edges (with a tolerance of
// 0.001 pixel, so scaling noise does not add a pixel) and cut to the image; zero rectangle for an
// empty view, null when it misses the image.
Rect pixelRect(const Rect &forViewRect, Size viewSize, Size imagePixelSize);

struct PixelPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const PixelPoint &, const PixelPoint &) = default;
};

// The image pixel under a view-space point, limited to the image.
PixelPoint pixelPoint(Point forViewPoint, Size viewSize, Size imagePixelSize);

struct Fit {
    double scale = 1;
    Point origin;
    friend bool operator==(const Fit &, const Fit &) = default;
};

// The scale that fits `content` into `available` less a margin on every side (never above
// `maxScale`), and the origin that centres the scaled content in the whole available size.
Fit fit(Size content, Size available, double margin, double maxScale);

} // namespace ScreenGeometry

} // namespace lumenframe

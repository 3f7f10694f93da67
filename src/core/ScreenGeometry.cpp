/*
 * Converts rectangles and points by flipping the y axis against a height and scaling, and keeps
 * dragged, moved or fitted shapes within bounds. The functions share no state, so they can be
 * called in any order. Both screen conversions go through one flip, and the view conversion adds a
 * shift to it. Selections are clamped before they are shaped, while pixel results are scaled first
 * and limited to the image last.
 */
#include "ScreenGeometry.h"

#include <algorithm>
#include <cmath>

namespace lumenframe::ScreenGeometry {

namespace {

Rect flipped(const Rect &r, double primaryHeight)
{
    if (r.isNull()) return Rect::null();
    // The lower edge becomes the upper one, so the new y comes from maxY: with height 1000, y 100
    // and height 200 give 700, and flipping that gives 100 again.
    const Rect s = r.standardized();
    return {s.minX(), primaryHeight - s.maxY(), s.width(), s.height()};
}

// A floor or ceiling as a signed 64-bit pixel index, limited to 0...last. Non-finite or huge values
// would make the integer conversion undefined, so the limit is applied while still a double.
std::int64_t pixelIndex(double v, std::int64_t last)
{
    // NaN fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(v)) return 0;
    if (v <= 0) return 0;
    if (v >= double(last)) return last;
    return std::int64_t(v);
}

} // namespace

Rect cgRect(const Rect &fromCocoa, double primaryHeight) { return flipped(fromCocoa, primaryHeight); }

Rect cocoaRect(const Rect &fromCG, double primaryHeight) { return flipped(fromCG, primaryHeight); }

Rect viewRect(const Rect &fromCG, const Rect &screenFrame, double primaryHeight)
{
    return cocoaRect(fromCG, primaryHeight).offsetBy(-screenFrame.minX(), -screenFrame.minY());
}

Point clamp(Point p, const Rect &to)
{
    return {std::min(to.maxX(), std::max(to.minX(), p.x)), std::min(to.maxY(), std::max(to.minY(), p.y))};
}

Rect selectionRect(Point from, Point to, const Rect &within, bool square)
{
    const Point a = clamp(from, within);
    const Point b = clamp(to, within);
    Vector d = b - a;
    if (square) {
        // A drag of (30, -50) becomes (50, -50): each direction keeps its sign, and a zero one
        // counts as positive.
        const double s = std::max(std::abs(d.dx), std::abs(d.dy));
        d.dx = d.dx < 0 ? -s : s;
        d.dy = d.dy < 0 ? -s : s;
    }
    const Point end = a + d;
    const Rect r(std::min(end.x, a.x), std::min(end.y, a.y), std::abs(d.dx), std::abs(d.dy));
    return r.intersection(within).standardized();
}

Rect move(const Rect &rect, Vector by, const Rect &within)
{
    const Rect r = rect.standardized();
    // Within 0 to 100, a width of 30 stops at 70; a width of 150 would give -50, so the inner max
    // raises the limit to 0.
    const double x =
        std::min(std::max(within.minX(), r.minX() + by.dx), std::max(within.minX(), within.maxX() - r.width()));
    const double y =
        std::min(std::max(within.minY(), r.minY() + by.dy), std::max(within.minY(), within.maxY() - r.height()));
    return {x, y, r.width(), r.height()};
}

Rect pixelRect(const Rect &forViewRect, Size viewSize, Size imagePixelSize)
{
    // Written as a negated comparison so that NaN is turned away too.
    if (!(viewSize.width > 0) || !(viewSize.height > 0)) return Rect::zero();
    if (forViewRect.isNull()) return Rect::null();
    const double sx = imagePixelSize.width / viewSize.width;
    const double sy = imagePixelSize.height / viewSize.height;
    const Rect v = forViewRect.standardized();
    const Rect scaled((v.minX()) * sx, (viewSize.height - v.maxY()) * sy, v.width() * sx, v.height() * sy);
    constexpr double tolerance = 0.001;
    // Edges at 9.9996 and 20.0004 snap to 10 and 20, not 9 and 21.
    const double x0 = std::floor(scaled.minX() + tolerance);
    const double y0 = std::floor(scaled.minY() + tolerance);
    const double x1 = std::ceil(scaled.maxX() - tolerance);
    const double y1 = std::ceil(scaled.maxY() - tolerance);
    const Rect snapped = Rect(x0, y0, x1 - x0, y1 - y0).standardized();
    return snapped.intersection(Rect(0, 0, imagePixelSize.width, imagePixelSize.height));
}

PixelPoint pixelPoint(Point forViewPoint, Size viewSize, Size imagePixelSize)
{
    if (!(viewSize.width > 0) || !(viewSize.height > 0)) return {};
    // At least one pixel each way keeps the last index from going below 0.
    if (!(imagePixelSize.width >= 1) || !(imagePixelSize.height >= 1)) return {};
    const double x = std::floor(forViewPoint.x * imagePixelSize.width / viewSize.width);
    // The view's bottom edge, y 0, gives the image height itself, which pixelIndex brings back to
    // the last row.
    const double y = std::floor((viewSize.height - forViewPoint.y) * imagePixelSize.height / viewSize.height);
    const auto side = [](double s) { return std::isfinite(s) && s < 9.0e18 ? std::int64_t(s) : INT64_MAX; };
    return {pixelIndex(x, side(imagePixelSize.width) - 1), pixelIndex(y, side(imagePixelSize.height) - 1)};
}

Fit fit(Size content, Size available, double margin, double maxScale)
{
    if (!(content.width > 0) || !(content.height > 0)) return {1, {0, 0}};
    // At least 1 remains when the margins use up the space, so the divisions below never give a
    // negative scale.
    const double usableWidth = std::max(1.0, available.width - 2 * margin);
    const double usableHeight = std::max(1.0, available.height - 2 * margin);
    const double scale = std::min(maxScale, std::min(usableWidth / content.width, usableHeight / content.height));
    return {scale, {(available.width - content.width * scale) / 2, (available.height - content.height * scale) / 2}};
}

} // namespace lumenframe::ScreenGeometry

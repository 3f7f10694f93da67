/*
 * Reduces rectangle arithmetic to four edges: the min and max accessors sort out negative sizes,
 * and the other operations combine those edges and build a new origin and size from them. An
 * infinite origin coordinate marks the null rectangle, so operations test for it first, before
 * infinities can turn a subtraction into NaN. Methods return new values and leave their operands
 * unchanged.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumenframe {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

Rect Rect::null() { return {kInf, kInf, 0, 0}; }

// One infinite coordinate of either sign is enough; the size plays no part.
bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

double Rect::minX() const
{
    if (isNull()) return kInf;
    // With a negative width the origin is the right edge: origin 10 and width -4 give minX 6 and
    // maxX 10.
    return std::min(origin.x, origin.x + size.width);
}
double Rect::maxX() const
{
    if (isNull()) return kInf;
    return std::max(origin.x, origin.x + size.width);
}
double Rect::midX() const { return isNull() ? kInf : origin.x + size.width / 2; }
double Rect::minY() const
{
    if (isNull()) return kInf;
    return std::min(origin.y, origin.y + size.height);
}
double Rect::maxY() const
{
    if (isNull()) return kInf;
    return std::max(origin.y, origin.y + size.height);
}
double Rect::midY() const { return isNull() ? kInf : origin.y + size.height / 2; }
double Rect::width() const { return isNull() ? 0 : std::abs(size.width); }
double Rect::height() const { return isNull() ? 0 : std::abs(size.height); }

Rect Rect::standardized() const
{
    if (isNull()) return null();
    return {minX(), minY(), width(), height()};
}

Rect Rect::integral() const
{
    if (isNull()) return null();
    // Edges are rounded, not the width: origin 1.5 and width 2 end at 3.5, so the result runs from
    // 1 to 4 and is 3 wide.
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
}

Rect Rect::insetBy(double dx, double dy) const
{
    if (isNull()) return null();
    const Rect s = standardized();
    const double w = s.size.width - 2 * dx;
    const double h = s.size.height - 2 * dy;
    // Zero is still allowed: a width of 10 inset by 5 keeps its position with width 0, while 6
    // would leave -2 and gives null. Negative insets enlarge.
    if (w < 0 || h < 0) return null();
    return {s.origin.x + dx, s.origin.y + dy, w, h};
}

Rect Rect::offsetBy(double dx, double dy) const
{
    if (isNull()) return null();
    return {origin.x + dx, origin.y + dy, size.width, size.height};
}

Rect Rect::intersection(const Rect &other) const
{
    if (isNull() || other.isNull()) return null();
    const double x0 = std::max(minX(), other.minX());
    const double x1 = std::min(maxX(), other.maxX());
    const double y0 = std::max(minY(), other.minY());
    const double y1 = std::min(maxY(), other.maxY());
    if (x1 < x0 || y1 < y0) return null();
    return {x0, y0, x1 - x0, y1 - y0};
}

// Spans 0 to 10 and 10 to 20 share only an edge, so their intersection is empty and this is false.
bool Rect::intersects(const Rect &other) const { return !intersection(other).isEmpty(); }

Rect Rect::united(const Rect &other) const
{
    // Only null is skipped here. An empty rectangle with a position still stretches the union to
    // reach it.
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    return {x0, y0, std::max(maxX(), other.maxX()) - x0, std::max(maxY(), other.maxY()) - y0};
}

bool Rect::contains(Point p) const
{
    if (isEmpty()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect &other) const
{
    if (isNull() || other.isNull()) return false;
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

bool Rect::equalTo(const Rect &other) const
{
    if (isNull() || other.isNull()) return isNull() && other.isNull();
    return standardized() == other.standardized();
}

QRectF Rect::toQt() const
{
    if (isNull()) return {};
    const Rect s = standardized();
    return {s.origin.x, s.origin.y, s.size.width, s.size.height};
}

Rect Rect::fromQt(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }

} // namespace lumenframe

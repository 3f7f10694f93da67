/*
 * Prints points, sizes, vectors and rectangles as text when a GoogleTest check fails. The
 * overloads must stay in the namespace of their types, because GoogleTest finds them by
 * argument-dependent lookup.
 */
#pragma once

// Readable failure messages for geometry values.

#include "Geometry.h"

#include <ostream>

namespace lumenframe {
inline void PrintTo(const Point &p, std::ostream *os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size &s, std::ostream *os) { *os << s.width << " x " << s.height; }
inline void PrintTo(const Vector &v, std::ostream *os) { *os << "<" << v.dx << ", " << v.dy << ">"; }
// Width and height are printed as stored, so a negative size stays visible.
inline void PrintTo(const Rect &r, std::ostream *os)
{
    if (r.isNull()) {
        *os << "null rect";
        return;
    }
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}
} // namespace lumenframe

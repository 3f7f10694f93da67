#pragma once

// Points, sizes, vectors and rectangles with CoreGraphics semantics.
//
// These differ from QPointF/QRectF on purpose: a rectangle may have a negative size (its standardized
// form is what every query reads), there is a null rectangle that absorbs intersections and is the
// identity of union, `contains` leaves the maximum edges out, and insetting past zero gives the null
// rectangle. Qt types appear only at view boundaries (see toQt/fromQt).

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lumenframe {

struct Vector {
    double dx = 0;
    double dy = 0;
    friend bool operator==(const Vector &, const Vector &) = default;
};

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point &, const Point &) = default;
    friend Point operator+(Point p, Vector v) { return {p.x + v.dx, p.y + v.dy}; }
    friend Point operator-(Point p, Vector v) { return {p.x - v.dx, p.y - v.dy}; }
    friend Vector operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

    QPointF toQt() const { return {x, y}; }
    static Point fromQt(const QPointF &p) { return {p.x(), p.y()}; }
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size &, const Size &) = default;

    QSizeF toQt() const { return {width, height}; }
    static Size fromQt(const QSizeF &s) { return {s.width(), s.height()}; }
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    // The null rectangle: no position at all. Intersections that do not meet give it; it is the
    // identity of union; every query on it answers as for an empty rectangle.
    static Rect null();
    static Rect zero() { return {}; }

    bool isNull() const;
    // Null, or zero width or height.
    bool isEmpty() const;

    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;
    double height() const;

    Rect standardized() const;
    // Smallest rectangle with integer edges that contains this one; null stays null.
    Rect integral() const;
    // Standardized, then each side moved in by dx/dy; null when a side would become negative.
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    // Null when the rectangles do not meet; touching edges give a zero-size rectangle.
    Rect intersection(const Rect &other) const;
    bool intersects(const Rect &other) const;
    Rect united(const Rect &other) const;
    // Minimum edges inside, maximum edges outside; an empty rectangle contains nothing.
    bool contains(Point p) const;
    bool contains(const Rect &other) const;
    // Equal once both are standardized (a negative-size rectangle equals its standardized form).
    bool equalTo(const Rect &other) const;

    // Field-by-field, as values.
    friend bool operator==(const Rect &, const Rect &) = default;

    QRectF toQt() const;
    static Rect fromQt(const QRectF &r);
};

} // namespace lumenframe

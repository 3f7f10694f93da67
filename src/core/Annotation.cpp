/*
 * Turns mark colours into hex text, luminance, Qt colours and hashes, and answers geometric
 * questions about a mark: its moved copy, its bounds and whether a point touches it. The geometry
 * goes through std::visit with one lambda per case, so a new case in AnnotationKind fails to
 * compile here until each visitor handles it. Text is measured by counting grapheme clusters, not
 * by asking a font, and both bounds() and hitTest() rest on that estimate.
 */
#include "Annotation.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {

// NaN would make the integer conversion undefined; out-of-range values would print more than two
// digits or wrap. Both are clamped so a colour from anywhere still prints as a colour.
int byteOf(double component)
{
    // Tested first because std::clamp passes NaN through: its comparisons with NaN are both false.
    if (std::isnan(component)) return 0;
    const double c = std::clamp(component, 0.0, 1.0);
    return int(std::round(c * 255.0)); // std::round rounds halves away from zero
}

// Undoes the sRGB transfer curve: a straight line near black and a power curve above it. For
// example, 0.5 becomes about 0.214.
double linearised(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

float unit(double c) { return std::isnan(c) ? 0.0f : float(std::clamp(c, 0.0, 1.0)); }

} // namespace

QString RGBA::hexString() const
{
    return QStringLiteral("#%1%2%3")
        .arg(byteOf(r), 2, 16, QLatin1Char('0'))
        .arg(byteOf(g), 2, 16, QLatin1Char('0'))
        .arg(byteOf(b), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The weights add up to 1, so white gives 1 and black 0. Unlike hexString() and color(), nothing
// is clamped, so components outside 0...1 carry through to the result.
double RGBA::luminance() const { return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b); }

QColor RGBA::color() const { return QColor::fromRgbF(unit(r), unit(g), unit(b), unit(a)); }

std::size_t qHash(const RGBA &c, std::size_t seed) noexcept
{
    // +0.0 and -0.0 compare equal, so they must hash alike.
    auto bits = [](double v) { return v == 0 ? 0.0 : v; };
    return qHashMulti(seed, bits(c.r), bits(c.g), bits(c.b), bits(c.a));
}

Annotation::Annotation(AnnotationKind kind, RGBA color, double lineWidth)
    : Annotation(QUuid::createUuid(), std::move(kind), color, lineWidth)
{
}

Annotation::Annotation(QUuid id, AnnotationKind kind, RGBA color, double lineWidth)
    : id(id), kind(std::move(kind)), color(color), lineWidth(lineWidth)
{
}

namespace {

// Inherits the call operator of every lambda passed in, so std::visit picks one by the type of the
// case held.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Projects p onto the line through a and b, limits the position t to the segment and measures from
// there. For a = (0, 0), b = (10, 0), p = (13, 4), t is 1.3, clamped to 1, so the nearest point is
// (10, 0) and the distance is 5.
double distanceToSegment(Point p, Point a, Point b)
{
    const Vector d = b - a;
    const double lengthSquared = d.dx * d.dx + d.dy * d.dy;
    double t = ((p.x - a.x) * d.dx + (p.y - a.y) * d.dy) / lengthSquared;
    // When a equals b the division is 0 / 0. t then only needs to be a number, as the nearest
    // point falls back to a.
    if (std::isnan(t)) t = 1;
    t = std::clamp(t, 0.0, 1.0);
    const Point nearest = lengthSquared > 0 ? Point{a.x + t * d.dx, a.y + t * d.dy} : a;
    return std::hypot(p.x - nearest.x, p.y - nearest.y);
}

bool polylineTouches(const std::vector<Point> &points, Point p, double within)
{
    if (points.empty()) return false;
    // One point forms no segment, so the loop below would never run and a dot could not be hit.
    if (points.size() == 1) return std::hypot(p.x - points[0].x, p.y - points[0].y) <= within;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (distanceToSegment(p, points[i - 1], points[i]) <= within) return true;
    }
    return false;
}

Rect boundsOf(const std::vector<Point> &points)
{
    // Points join as rectangles of zero size; without points the null rectangle is returned
    // unchanged.
    Rect r = Rect::null();
    for (const Point &p : points)
        r = r.united(Rect(p, Size{}));
    return r;
}

Rect grown(const Rect &r, double by) { return r.insetBy(-by, -by); }

} // namespace

Annotation Annotation::translated(Vector v) const
{
    // Copying the whole mark first keeps its id, colour and width; the visitor then changes only
    // the coordinates inside the copy.
    Annotation moved = *this;
    std::visit(Overloaded{
                   [&](AnnotationKind::Arrow &a) {
                       a.from = a.from + v;
                       a.to = a.to + v;
                   },
                   [&](AnnotationKind::Rectangle &r) { r.rect = r.rect.offsetBy(v.dx, v.dy); },
                   [&](AnnotationKind::Text &t) { t.origin = t.origin + v; },
                   [&](AnnotationKind::Marker &m) {
                       for (Point &p : m.points)
                           p = p + v;
                   },
                   [&](AnnotationKind::Pen &m) {
                       for (Point &p : m.points)
                           p = p + v;
                   },
                   [&](AnnotationKind::Pixelate &r) { r.rect = r.rect.offsetBy(v.dx, v.dy); },
               },
               moved.kind.value());
    return moved;
}

Rect Annotation::bounds() const
{
    const double w = lineWidth;
    // The margin added on each side depends on the case: with lineWidth 4, an arrow grows by 8, a
    // marker by 12 and a pen by 4. The other cases ignore the line width.
    return std::visit(Overloaded{
                          [&](const AnnotationKind::Arrow &a) {
                              const Rect spanned(std::min(a.from.x, a.to.x), std::min(a.from.y, a.to.y),
                                                 std::abs(a.to.x - a.from.x), std::abs(a.to.y - a.from.y));
                              return grown(spanned, 2 * w);
                          },
                          [&](const AnnotationKind::Rectangle &r) { return r.rect.standardized(); },
                          [&](const AnnotationKind::Text &t) {
                              return Rect(t.origin, TextMetrics::estimatedSize(t.string, t.fontSize));
                          },
                          [&](const AnnotationKind::Marker &m) { return grown(boundsOf(m.points), 3 * w); },
                          [&](const AnnotationKind::Pen &m) { return grown(boundsOf(m.points), w); },
                          [&](const AnnotationKind::Pixelate &r) { return r.rect.standardized(); },
                      },
                      kind.value());
}

bool Annotation::hitTest(Point p, double tolerance) const
{
    const double t = tolerance;
    const double w = lineWidth;
    // For arrows and pens the larger of tolerance and 1.5 × width counts: with t = 4, width 2
    // reaches 4 and width 6 reaches 9. A marker adds both parts, so t = 4 and width 2 reach 10.
    return std::visit(
        Overloaded{
            [&](const AnnotationKind::Arrow &a) { return distanceToSegment(p, a.from, a.to) <= std::max(t, 1.5 * w); },
            [&](const AnnotationKind::Rectangle &r) {
                // Only a band of width 2t around the outline hits, so a box can be
                // picked by its edge while clicks inside reach what lies below.
                const Rect outline = r.rect.standardized();
                if (!grown(outline, t).contains(p)) return false;
                // For a 100 × 50 box at the origin with t = 5, inner spans (5, 5) to (95, 45): (3,
                // 25) hits and (50, 25) does not.
                const Rect inner = outline.insetBy(t, t);
                // A box too small to leave an interior hits everywhere, or it could hardly be
                // picked.
                if (inner.isEmpty()) return true;
                return !inner.contains(p);
            },
            [&](const AnnotationKind::Text &) { return grown(bounds(), t).contains(p); },
            [&](const AnnotationKind::Marker &m) { return polylineTouches(m.points, p, t + 3 * w); },
            [&](const AnnotationKind::Pen &m) { return polylineTouches(m.points, p, std::max(t, 1.5 * w)); },
            [&](const AnnotationKind::Pixelate &) { return grown(bounds(), t).contains(p); },
        },
        kind.value());
}

QStringList TextMetrics::lines(const QString &text)
{
    // A plain split at '\n' would break "\r\n" apart; the line feed only splits where it is a
    // character of its own.
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // lineStart marks where the current line began, start where the current grapheme began.
    // "a\n\nb" gives "a", "" and "b".
    qsizetype lineStart = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0) break;
        if (end - start == 1 && text.at(start) == QLatin1Char('\n')) {
            result.append(text.mid(lineStart, start - lineStart));
            lineStart = end;
        }
        start = end;
    }
    // Adds what follows the last line feed, even when empty, so the result has at least one entry
    // and "a\n" gives two.
    result.append(text.mid(lineStart));
    return result;
}

int TextMetrics::characterCount(const QString &text)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

Size TextMetrics::estimatedSize(const QString &text, double fontSize)
{
    // Width follows the longest line, height the number of lines. "ab\nabc" at size 10 has 3
    // characters and 2 lines: width 9 + 18 = 27, height 5.6 + 26.4 = 32.
    const QStringList all = lines(text);
    int widest = 0;
    for (const QString &line : all)
        widest = std::max(widest, characterCount(line));
    const double f = fontSize;
    const double n = double(all.size());
    return {f * paddingX * 2 + f * widest * advance, f * paddingY * 2 + f * n * lineHeight};
}

} // namespace lumenframe

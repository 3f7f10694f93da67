/*
 * Keeps a table of small vector drawings by symbol name and paints one of them into a rectangle in
 * a single colour. Each entry is a function that builds its Drawing when called: a path to
 * outline, a path to fill, and whether the outline is dashed. paint looks up the name, builds the
 * drawing, maps the 16 × 16 grid onto the rectangle, then strokes and fills. has asks the same
 * table, so a caller can choose another symbol set before painting. On the grid y grows downwards,
 * as it does for the painter.
 */
#include "menu/MenuSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace lumenframe::MenuSymbols {

namespace {

// Both paths are in grid units. Either may stay empty, as the fill does for "macwindow", and then
// paints nothing.
struct Drawing {
    QPainterPath stroke;
    QPainterPath fill;
    bool dashed = false;
};

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    // The first point has to be a move: a lineTo on an empty path would draw a line from (0, 0).
    bool first = true;
    for (const QPointF &p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

const QHash<QString, std::function<Drawing()>> &table()
{
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QHash<QString, std::function<Drawing()>> symbols{
        {QStringLiteral("viewfinder"),
         [] {
             Drawing d;
             // The corners are added as separate subpaths; addPath draws no line from one to the
             // next.
             for (const auto &tick : {polyline({{2, 6}, {2, 2}, {6, 2}}), polyline({{10, 2}, {14, 2}, {14, 6}}),
                                      polyline({{14, 10}, {14, 14}, {10, 14}}), polyline({{6, 14}, {2, 14}, {2, 10}})})
                 d.stroke.addPath(tick);
             d.fill = circle({8, 8}, 1.6);
             return d;
         }},
        {QStringLiteral("macwindow"),
         [] {
             Drawing d;
             d.stroke.addRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             d.stroke.addPath(polyline({{1.5, 6}, {14.5, 6}}));
             return d;
         }},
        {QStringLiteral("display"),
         [] {
             Drawing d;
             d.stroke.addRoundedRect(QRectF(1.5, 2, 13, 9.5), 1.5, 1.5);
             d.stroke.addPath(polyline({{8, 11.5}, {8, 14}}));
             d.stroke.addPath(polyline({{5, 14}, {11, 14}}));
             return d;
         }},
        {QStringLiteral("rectangle.dashed.badge.record"),
         [] {
             Drawing d;
             d.stroke.addRect(QRectF(1.5, 2.5, 11, 9));
             d.dashed = true;
             // The dot sits on the frame's bottom right corner: 1.5 + 11 = 12.5 and 2.5 + 9 =
             // 11.5.
             d.fill = circle({12.5, 11.5}, 2.8);
             return d;
         }},
        {QStringLiteral("record.circle"),
         [] {
             Drawing d;
             d.stroke = circle({8, 8}, 6.2);
             d.fill = circle({8, 8}, 3);
             return d;
         }},
        {QStringLiteral("mic"),
         [] {
             Drawing d;
             // A corner radius of 2.25 is half the width of 4.5, which rounds the ends into a
             // capsule.
             d.stroke.addRoundedRect(QRectF(5.75, 1.5, 4.5, 8), 2.25, 2.25);
             QPainterPath cup;
             cup.moveTo(3.5, 7.5);
             // From 180 degrees, a positive sweep of 180 runs counterclockwise through the bottom
             // to the right side. The lowest point is at y = 3.5 + 8.5 = 12, where the stem
             // begins.
             cup.arcTo(QRectF(3.5, 3.5, 9, 8.5), 180, 180);
             d.stroke.addPath(cup);
             d.stroke.addPath(polyline({{8, 12}, {8, 14.5}}));
             d.stroke.addPath(polyline({{5.5, 14.5}, {10.5, 14.5}}));
             return d;
         }},
        {QStringLiteral("photo"),
         [] {
             Drawing d;
             d.stroke.addRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
             d.stroke.addPath(polyline({{3, 12}, {6.5, 7.5}, {9, 10.5}, {10.5, 9}, {13, 12}}));
             d.fill = circle({11, 5.8}, 1.3);
             return d;
         }},
        {QStringLiteral("clock.arrow.circlepath"),
         [] {
             Drawing d;
             QPainterPath around;
             // arcMoveTo starts the path on the circle; without it arcTo would first draw a line
             // from the origin. The sweep of -320 runs clockwise from 200 degrees and leaves a gap
             // of 40.
             around.arcMoveTo(QRectF(2, 2, 12, 12), 200);
             around.arcTo(QRectF(2, 2, 12, 12), 200, -320);
             d.stroke.addPath(around);
             d.stroke.addPath(polyline({{0.8, 5.5}, {2.4, 8.3}, {4.8, 6.6}}));
             d.stroke.addPath(polyline({{8, 5}, {8, 8.3}, {10.3, 9.8}}));
             return d;
         }},
        {QStringLiteral("person.crop.circle"),
         [] {
             Drawing d;
             d.stroke = circle({8, 8}, 6.5);
             d.stroke.addPath(circle({8, 6.4}, 2.3));
             QPainterPath shoulders;
             shoulders.moveTo(3.8, 12.8);
             shoulders.quadTo(8, 8.2, 12.2, 12.8);
             d.stroke.addPath(shoulders);
             return d;
         }},
        {QStringLiteral("arrow.down.circle"),
         [] {
             Drawing d;
             d.stroke = circle({8, 8}, 6.5);
             d.stroke.addPath(polyline({{8, 4.5}, {8, 11}}));
             d.stroke.addPath(polyline({{5.5, 8.6}, {8, 11.1}, {10.5, 8.6}}));
             return d;
         }},
        {QStringLiteral("gearshape"),
         [] {
             Drawing d;
             d.stroke = circle({8, 8}, 4.6);
             d.stroke.addPath(circle({8, 8}, 1.9));
             for (int i = 0; i < 8; ++i) {
                 QTransform turn;
                 // The tooth is turned about the origin and then moved to the centre, because the
                 // transform's later call applies first to the points. For i = 2 it runs from
                 // (12.6, 8) to (14.8, 8).
                 turn.translate(8, 8);
                 turn.rotate(45.0 * i);
                 d.stroke.addPath(turn.map(polyline({{0, -4.6}, {0, -6.8}})));
             }
             return d;
         }},
        {QStringLiteral("rectangle.portrait.and.arrow.right"),
         [] {
             Drawing d;
             // The outline is left open on the right between y = 4.5 and 11.5, where the arrow
             // passes through at y = 8.
             d.stroke = polyline({{9.5, 4.5}, {9.5, 2}, {2.5, 2}, {2.5, 14}, {9.5, 14}, {9.5, 11.5}});
             d.stroke.addPath(polyline({{6.5, 8}, {14.5, 8}}));
             d.stroke.addPath(polyline({{12, 5.5}, {14.5, 8}, {12, 10.5}}));
             return d;
         }},
    };
    return symbols;
}

} // namespace

bool has(const QString &name) { return table().contains(name); }

void paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color)
{
    const auto found = table().find(name);
    // An unknown name paints nothing.
    if (found == table().end()) return;
    const Drawing drawing = found.value()();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the size and the drawing is centred: in a 24 × 16 rectangle it is 16
    // wide and starts 4 in from the left.
    const qreal side = std::min(rect.width(), rect.height());
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 16, side / 16);
    QPen pen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Dash lengths count in pen widths: 1.6 × 1.3 = 2.08 grid units drawn and 1.82 left free, of
    // which the round caps take 1.3.
    if (drawing.dashed) pen.setDashPattern({1.6, 1.4});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(drawing.stroke);
    // Without a pen the filled shape keeps its exact size; an outline would add 0.65 all round.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(drawing.fill);
    painter.restore();
}

} // namespace lumenframe::MenuSymbols

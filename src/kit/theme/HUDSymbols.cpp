/*
 * Draws named symbols from paths built in code on a 16 × 16 grid with y pointing down. table maps
 * each name to a function that builds its Drawing; paint looks the name up, fits the grid around
 * the wanted centre, and draws the stroked part and then the filled one. A name outside the table
 * is tried as an icon of the desktop theme, and failing that becomes a question mark. has and
 * names know the table alone, so a name they do not list may still paint as a theme icon.
 */
#include "theme/HUDSymbols.h"

#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace lumenframe::HUDSymbols {

namespace {

// A symbol on the 16 × 16 grid: a stroked outline and a filled part.
struct Drawing {
    // Either part may be empty, and paint then skips it. The font weight thickens the stroke only;
    // the fill looks the same at every weight.
    QPainterPath stroke;
    QPainterPath fill;
};

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

// Needs at least one point, since the first is read without a check. Closing joins the last point
// to the first with a proper corner, where merely repeating the first point would leave two line
// ends.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath p;
    auto it = points.begin();
    p.moveTo(*it);
    for (++it; it != points.end(); ++it)
        p.lineTo(*it);
    if (closed) p.closeSubpath();
    return p;
}

QPainterPath rounded(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// The position is the left end of the baseline, not a corner of the text. The size is cut to whole
// pixels, and the shapes follow the system's general font.
QPainterPath textPath(const QString &text, qreal pixelSize, const QPointF &baseline)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(pixelSize));
    font.setWeight(QFont::Bold);
    QPainterPath p;
    p.addText(baseline, font, text);
    return p;
}

// A U-turn arrow pointing left; mirrored for forward.
Drawing uturn(bool forward)
{
    QPainterPath p;
    p.moveTo(5, 3);
    p.lineTo(2, 6.5);
    p.lineTo(5, 10);
    // Starts again at the tip, so the shaft is a line of its own that meets the point of the head.
    p.moveTo(2, 6.5);
    p.lineTo(10, 6.5);
    p.cubicTo(15.5, 6.5, 15.5, 14, 10, 14);
    p.lineTo(6.5, 14);
    // Maps x to 16 - x, which mirrors the arrow within the grid: the tip moves from x = 2 to x =
    // 14.
    if (forward) p = QTransform(-1, 0, 0, 1, 16, 0).map(p);
    return {p, {}};
}

Drawing arrowUpCircle(bool dotted)
{
    Drawing d;
    if (!dotted) d.stroke.addPath(circle(8, 8, 6.75));
    d.stroke.addPath(polyline({{8, 11.75}, {8, 4.5}}));
    d.stroke.addPath(polyline({{5, 7.5}, {8, 4.5}, {11, 7.5}}));
    if (dotted) {
        // Twelve dots, 30° apart, on the same 6.75 radius as the solid ring. They are filled, so
        // their size does not depend on the weight.
        for (int i = 0; i < 12; ++i) {
            const qreal a = i * std::numbers::pi / 6;
            d.fill.addPath(circle(8 + 6.75 * std::cos(a), 8 + 6.75 * std::sin(a), 0.8));
        }
    }
    return d;
}

Drawing warning(bool filled)
{
    QPainterPath triangle;
    triangle.moveTo(8, 1.5);
    triangle.lineTo(15, 14);
    triangle.lineTo(1, 14);
    triangle.closeSubpath();
    QPainterPath mark = rounded(7.15, 5.5, 1.7, 5, 0.85);
    mark.addPath(circle(8, 12, 0.95));
    // Filled, the mark is cut out of the triangle and the ground shows through it. Otherwise the
    // triangle is stroked and the mark is filled inside it.
    if (filled) return {{}, triangle.subtracted(mark)};
    return {triangle, mark};
}

// The map is built on first use and holds functions, not drawings, so each paint builds its path
// anew. A new symbol needs only an entry here to be known to has, names and paint.
const std::map<QString, std::function<Drawing()>> &table()
{
    static const std::map<QString, std::function<Drawing()>> symbols{
        {QStringLiteral("xmark"),
         [] {
             QPainterPath p = polyline({{3.5, 3.5}, {12.5, 12.5}});
             p.addPath(polyline({{12.5, 3.5}, {3.5, 12.5}}));
             return Drawing{p, {}};
         }},
        {QStringLiteral("checkmark"),
         [] {
             return Drawing{polyline({{3, 8.5}, {6.5, 12}, {13, 4.5}}), {}};
         }},
        {QStringLiteral("person"),
         [] {
             QPainterPath p = circle(8, 5, 3);
             // This is the very point where the arc begins. arcTo draws a line from the current
             // position to its start, so without the move a stray line would run from the head to
             // the shoulders.
             p.moveTo(2.5, 14.5);
             // Sweeps clockwise from the left end over the top, at y = 9.5, to the right end at
             // (13.5, 14.5). Closing the path then adds the base line.
             p.arcTo(QRectF(2.5, 9.5, 11, 10), 180, -180);
             p.closeSubpath();
             return Drawing{p, {}};
         }},
        {QStringLiteral("link"),
         [] {
             // Two chain links along the diagonal, overlapping by about a link's width.
             QPainterPath links = rounded(-4.6, -2.4, 9.2, 4.8, 2.4);
             QPainterPath p;
             // The link is built around the origin so that it turns about its own middle.
             // QTransform applies the operation added last first: the link is rotated, then moved
             // to its place.
             p.addPath(QTransform().translate(5.3, 10.7).rotate(-45).map(links));
             p.addPath(QTransform().translate(10.7, 5.3).rotate(-45).map(links));
             return Drawing{p, {}};
         }},
        {QStringLiteral("folder"),
         [] {
             return Drawing{polyline({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13}, {1.5, 13}}, true), {}};
         }},
        {QStringLiteral("trash"),
         [] {
             QPainterPath p = polyline({{2, 4}, {14, 4}});
             p.addPath(polyline({{6, 4}, {6, 2.25}, {10, 2.25}, {10, 4}}));
             p.addPath(polyline({{3.5, 4}, {4.5, 14.5}, {11.5, 14.5}, {12.5, 4}}));
             p.addPath(polyline({{6.5, 7}, {6.5, 12}}));
             p.addPath(polyline({{9.5, 7}, {9.5, 12}}));
             return Drawing{p, {}};
         }},
        {QStringLiteral("cursorarrow"),
         [] {
             return Drawing{polyline({{4, 1.5}, {4, 13.5}, {7, 10.5}, {9, 15}, {11, 14}, {9, 9.5}, {13, 9.5}}, true),
                            {}};
         }},
        {QStringLiteral("arrow.up.right"),
         [] {
             QPainterPath p = polyline({{3.5, 12.5}, {12, 4}});
             p.addPath(polyline({{5.5, 4}, {12, 4}, {12, 10.5}}));
             return Drawing{p, {}};
         }},
        {QStringLiteral("rectangle"),
         [] {
             return Drawing{rounded(1.5, 3.5, 13, 9, 1.5), {}};
         }},
        {QStringLiteral("textformat"),
         [] {
             return Drawing{{}, textPath(QStringLiteral("Aa"), 12, QPointF(0.5, 13))};
         }},
        {QStringLiteral("pencil.tip"),
         [] {
             QPainterPath p = polyline({{8, 1.5}, {12, 10.5}, {12, 14.5}, {4, 14.5}, {4, 10.5}}, true);
             p.addPath(polyline({{4, 10.5}, {12, 10.5}}));
             return Drawing{p, polyline({{8, 1.5}, {6.3, 5.5}, {9.7, 5.5}}, true)};
         }},
        {QStringLiteral("highlighter"),
         [] {
             QPainterPath p = polyline({{5, 1.5}, {11, 1.5}, {11, 8.5}, {9.5, 11.5}, {6.5, 11.5}, {5, 8.5}}, true);
             p.addPath(polyline({{5, 8.5}, {11, 8.5}}));
             p.addPath(polyline({{6.5, 11.5}, {7, 14.5}, {9, 14.5}, {9.5, 11.5}}));
             return Drawing{p, {}};
         }},
        {QStringLiteral("square.grid.3x3.fill"),
         [] {
             QPainterPath p;
             // Cells of 3.5 at steps of 4.5 leave gaps of 1. The last cell ends at 1.75 + 9 + 3.5
             // = 14.25, so the margin is 1.75 on both sides.
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j)
                     p.addPath(rounded(1.75 + i * 4.5, 1.75 + j * 4.5, 3.5, 3.5, 0.6));
             return Drawing{{}, p};
         }},
        {QStringLiteral("crop"),
         [] {
             QPainterPath p = polyline({{4, 1.5}, {4, 12}, {14.5, 12}});
             p.addPath(polyline({{1.5, 4}, {12, 4}, {12, 14.5}}));
             return Drawing{p, {}};
         }},
        {QStringLiteral("arrow.uturn.backward"), [] { return uturn(false); }},
        {QStringLiteral("arrow.uturn.forward"), [] { return uturn(true); }},
        {QStringLiteral("arrow.down.to.line"),
         [] {
             QPainterPath p = polyline({{8, 1.5}, {8, 10.5}});
             p.addPath(polyline({{4, 6.5}, {8, 10.5}, {12, 6.5}}));
             p.addPath(polyline({{2.5, 14}, {13.5, 14}}));
             return Drawing{p, {}};
         }},
        {QStringLiteral("doc.on.doc"),
         [] {
             const QPainterPath front = rounded(2, 5, 8.5, 10, 1.5);
             QPainterPath back;
             // The part of the back sheet that peeks out above and to the right of the front one.
             back.moveTo(5, 5);
             back.lineTo(5, 2.5);
             back.quadTo(5, 1, 6.5, 1);
             back.lineTo(12.5, 1);
             back.quadTo(14, 1, 14, 2.5);
             back.lineTo(14, 10.5);
             back.quadTo(14, 12, 12.5, 12);
             back.lineTo(10.5, 12);
             QPainterPath p = front;
             // The back sheet stays an open path, from (5, 5) on the front sheet's top edge to
             // (10.5, 12) on its right edge, so no line crosses the front sheet.
             p.addPath(back);
             return Drawing{p, {}};
         }},
        {QStringLiteral("exclamationmark.triangle"), [] { return warning(false); }},
        {QStringLiteral("exclamationmark.triangle.fill"), [] { return warning(true); }},
        {QStringLiteral("arrow.up.circle"), [] { return arrowUpCircle(false); }},
        {QStringLiteral("arrow.up.circle.dotted"), [] { return arrowUpCircle(true); }},
        {QStringLiteral("arrow.clockwise"),
         [] {
             const QRectF box(2, 2.5, 12, 12);
             QPainterPath p;
             p.arcMoveTo(box, 75);
             // Negative sweeps run clockwise: from 75° by 315° to -240°, which is 120°. The gap of
             // 45° lies at the top.
             p.arcTo(box, 75, -315);
             // The head sits where the arc ends (at 120°) and points along it, clockwise.
             const qreal a = 120 * std::numbers::pi / 180;
             // The sine is subtracted because Qt's arc angles run counter-clockwise while y points
             // down. With radius 6 around (8, 8.5) the tip lands at about (5, 3.3).
             const QPointF tip(box.center().x() + 6 * std::cos(a), box.center().y() - 6 * std::sin(a));
             const QPointF along(std::sin(a), std::cos(a));
             // At right angles to the direction of travel. Each arm of the head ends 3 units
             // behind the tip and 2.5 to one side.
             const QPointF across(-along.y(), along.x());
             p.moveTo(tip - 3 * along + 2.5 * across);
             p.lineTo(tip);
             p.lineTo(tip - 3 * along - 2.5 * across);
             return Drawing{p, {}};
         }},
        {QStringLiteral("record.circle.fill"),
         [] {
             // A ring from radius 4.6 to 7 around a disc of 3.3, which leaves a clear band 1.3
             // wide between them.
             QPainterPath p = circle(8, 8, 7).subtracted(circle(8, 8, 4.6));
             p.addPath(circle(8, 8, 3.3));
             return Drawing{{}, p};
         }},
    };
    return symbols;
}

// Widths are in grid units and scale with the symbol: Medium at size 13.5 gives 1.5 × 0.97, about
// 1.46.
qreal strokeWidth(QFont::Weight weight)
{
    if (weight >= QFont::Bold) return 1.9;
    if (weight >= QFont::DemiBold) return 1.7;
    if (weight >= QFont::Medium) return 1.5;
    if (weight >= QFont::Normal) return 1.3;
    return 1.1;
}

} // namespace

bool has(const QString &name) { return table().count(name) > 0; }

QStringList names()
{
    QStringList list;
    // std::map keeps its keys sorted, so the names come out in string order, not in the order of
    // the table's entries.
    for (const auto &entry : table())
        list << entry.first;
    return list;
}

void paint(QPainter &painter, const QString &name, const QPointF &centre, qreal size, const QColor &color,
           QFont::Weight weight)
{
    if (size <= 0 || color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto found = table().find(name);
    if (found == table().end()) {
        const QIcon icon = QIcon::fromTheme(name);
        const int side = int(std::ceil(size));
        if (!icon.isNull()) {
            // The theme's icon only lends its shape: its pixels become a mask of the colour.
            QPixmap pixmap = icon.pixmap(side, side);
            QPainter tint(&pixmap);
            // SourceIn keeps the icon's alpha and replaces its colours, scaled by the alpha of the
            // new colour.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixmap.rect(), color);
            // Painting on the pixmap has to end before it is drawn from.
            tint.end();
            // The side is rounded up, so size 13.5 gives a square of 14 reaching 7 to each side of
            // the centre. The whole pixmap is fitted into it, whatever its size in pixels.
            painter.drawPixmap(QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side), pixmap,
                               pixmap.rect());
            painter.restore();
            return;
        }
    }
    const Drawing drawing =
        found != table().end() ? found->second() : Drawing{{}, textPath(QStringLiteral("?"), 14, QPointF(4, 13.5))};
    // The glyph box of a symbol at font size s is about 1.15 s wide.
    const qreal scale = size * 1.15 / 16;
    // These act on a point in reverse order: the grid's middle (8, 8) moves to the origin, the
    // grid is scaled, and the result is placed at the centre. At size 13.5 the scale is about 0.97
    // and the grid about 15.5 wide.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-8, -8);
    if (!drawing.stroke.isEmpty()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, strokeWidth(weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(drawing.stroke);
    }
    if (!drawing.fill.isEmpty()) {
        // Without this the pen of the stroked part would still be set and would thicken the filled
        // shape.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(drawing.fill);
    }
    painter.restore();
}

} // namespace lumenframe::HUDSymbols

#pragma once

// Drawing helpers shared by the components and by views that paint by hand (the selection overlay,
// the editor canvas): chip plates, borders drawn inside a shape, soft glows, tracked text.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace lumenframe::HUDDraw {

// The plate of a chip around `text` drawn with HUD::nsMono(size, semibold) and 0.12 × size of
// tracking: (ceil(text width) + 14, ceil(text height) + 8).
QSizeF chipSize(const QString &text, qreal size);
// The same plate for `text` in a chip font the caller keeps: (ceil(text width) + 14, ceil(text height) + 8).
QSizeF chipSize(const QString &text, const QFont &font);

// Width and line height of `text` in `font` at its exact size, tracking included.
QSizeF textSize(const QString &text, const QFont &font);

// A rounded rectangle whose corners are circular arcs of `radius`.
QPainterPath roundedRect(const QRectF &rect, qreal radius);

void fill(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

// A border of `width` drawn inside the outline of the rounded rectangle, so it never grows the shape.
void strokeInside(QPainter &painter, const QRectF &rect, qreal radius, qreal width, const QColor &color);

// A soft glow around a rounded rectangle (an ellipse when `radius` is half its size): a shadow of
// `color` with no offset and a blur of `blur` pixels, drawn outside the shape only. `reach` limits how
// far it goes (views that have no room for the whole blur).
void glow(QPainter &painter, const QRectF &shape, qreal radius, const QColor &color, qreal blur, qreal reach = -1);

// One line of text at its font's exact size in `rect` with `alignment`; text that does not fit is cut
// after its last whole word, with an ellipsis.
void text(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
          Qt::Alignment alignment = Qt::AlignCenter);

} // namespace lumenframe::HUDDraw

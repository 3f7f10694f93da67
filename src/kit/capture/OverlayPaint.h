#pragma once

// Drawing shared by the selection overlay's elements: texts, corner brackets and text plates, in the
// overlay's colours. Widget coordinates throughout (top-left origin).

#include "Annotation.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace lumenframe::OverlayPaint {

inline QColor colour(const RGBA &c, double alpha) { return c.withAlpha(alpha).color(); }
inline QColor colour(const RGBA &c) { return c.color(); }

// The face of the overlay's chips at `size`: semibold, tracked by 0.12 × its size.
QFont chipFont(qreal size);

// Text whose line box has its top-left corner at `topLeft`.
void drawLine(QPainter &p, QPointF topLeft, const QString &text, const QFont &font, const QColor &color);

// Four corner arms `cap` long (shorter on a small rectangle), `width` wide, square-capped.
void drawBrackets(QPainter &p, const QRectF &rect, qreal cap, qreal width, const QColor &color);

// A rounded rectangle filled with `fill`, with a hairline of `outline` inside its edge.
void drawPlate(QPainter &p, const QRectF &rect, const QColor &fill, const QColor &outline);

// A text on a dark plate with a hairline outline; the text sits 7 in from the plate's left edge.
void drawChip(QPainter &p, const QRectF &plate, const QString &text, const QFont &font, const QColor &textColor,
              const QColor &outline);

} // namespace lumenframe::OverlayPaint

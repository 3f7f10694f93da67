#pragma once

// The tray glyph: four corner ticks of a frame around a dot, drawn at whatever size the tray asks for.
// Trays do not tint it, so it is drawn light with a dark rim that keeps it visible on light panels too.
// While a recording runs the tray shows a red recording symbol instead.

#include <QIcon>
#include <QRectF>

class QPainter;

namespace lumenframe::StatusIcon {

// The design size in points.
inline constexpr qreal side = 18;
inline constexpr qreal inset = 2.5;
inline constexpr qreal maxTick = 4.5;
inline constexpr qreal lineWidth = 1.6;
inline constexpr qreal dotDiameter = 4;

// Draws the glyph into `rect` (an 18 × 18 design scaled to it) in `color`; false and nothing drawn
// without a painter.
bool draw(QPainter *painter, const QRectF &rect, const QColor &color);

// The glyph as an icon drawn at render time, in every size.
QIcon image();
// The recording symbol in red.
QIcon recordingImage();

} // namespace lumenframe::StatusIcon

#pragma once

// The tray menu's row symbols that the interface's own symbol set does not draw, each a path on a
// 16 × 16 grid in one colour.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace lumenframe::MenuSymbols {

bool has(const QString &name);
// Draws symbol `name` into the square `rect`.
void paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color);

} // namespace lumenframe::MenuSymbols

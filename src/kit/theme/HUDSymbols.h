#pragma once

// The symbols the interface names (the tool rail, the panels' small buttons, the account badge).
// The desktop has no such symbol set, so each is drawn here as a path on a 16 × 16 grid, in one
// colour, with a stroke that follows the weight asked for.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace lumenframe::HUDSymbols {

// True for the names drawn here.
bool has(const QString &name);
QStringList names();

// Draws symbol `name` at `size` pixels (the font size it would have as a glyph), centred on `centre`.
// A name not drawn here shows the desktop icon theme's icon of that name tinted in `color`, or else a
// question mark.
void paint(QPainter &painter, const QString &name, const QPointF &centre, qreal size, const QColor &color,
           QFont::Weight weight = QFont::Medium);

} // namespace lumenframe::HUDSymbols

#pragma once

// One line of interface text at the size it was asked for. Qt loads a face at whole pixels only, so a
// font of 10.5 pixels would be drawn at 11, 5 % wider than the room a view leaves it; here the line is
// laid out at a whole multiple of its size and drawn scaled back, which keeps the fractional size and
// the face's own advances. Text that does not fit is cut at a word, never inside one; a word cut for
// want of room is cut between two graphemes, never inside a character. Only the part of a text that
// its room could ever show is measured, however long the text is.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace lumenframe::HUDText {

// Width of `text` in `font`, tracking included.
qreal width(const QString &text, const QFont &font);
// Ascent, descent and their sum (a line's height) of `font`.
qreal ascent(const QFont &font);
qreal descent(const QFont &font);
qreal height(const QFont &font);

// `text` when it fits `room`, else cut with "…": at the end after the last whole word that fits (a
// lone first word too long for the room is cut inside), or, with Qt::ElideMiddle (links, paths), in
// the middle.
QString elided(const QString &text, const QFont &font, qreal room, Qt::TextElideMode mode = Qt::ElideRight);

// `text` broken into at most `maxLines` lines of `room`, each ending at a word (a word longer than a
// whole line is broken inside); what the last line cannot hold is cut as elided() cuts it.
QStringList wrapped(const QString &text, const QFont &font, qreal room, int maxLines);

// How many widths of text this thread has measured so far, and how many UTF-16 units long they were
// together: what cutting a text to its room costs.
quint64 measuredWidths();
quint64 measuredLength();

// Draws `text` with its baseline starting at `origin`.
void draw(QPainter &painter, QPointF origin, const QString &text, const QFont &font, const QColor &color);
// Draws `text` in `rect` with `alignment` (a line centred vertically unless told otherwise), as it is:
// the caller elides.
void draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
          Qt::Alignment alignment);

} // namespace lumenframe::HUDText

/*
 * Draws the tray glyph and wraps it, and the recording symbol, as icons whose painting function is
 * called with the rectangle to fill. ticks gives the frame's corners in design units, draw strokes
 * them and adds the dot, and image first lays a wider dark copy of both beneath.
 */
#include "menu/StatusIcon.h"

#include "menu/DrawnIcon.h"
#include "theme/HUDSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lumenframe::StatusIcon {

namespace {

const QColor glyphColor(0xF2, 0xF4, 0xF7);
const QColor rimColor(0, 0, 0, 150);
const QColor recordingRed(0xFF, 0x3B, 0x30);

QPainterPath ticks(const QRectF &r)
{
    const QRectF i = r.adjusted(inset, inset, -inset, -inset);
    // In the 18-point design the inset frame is 13 wide, so the limit of 4.5 applies and 4 stay
    // open between two ticks. In a smaller frame the half sides take over and keep opposite ticks
    // from overlapping.
    const qreal l = std::min({i.width() / 2, maxTick, i.height() / 2});
    QPainterPath path;
    auto polyline = [&path](QPointF a, QPointF b, QPointF c) {
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
    };
    polyline({i.left(), i.bottom() - l}, {i.left(), i.bottom()}, {i.left() + l, i.bottom()});
    polyline({i.right() - l, i.bottom()}, {i.right(), i.bottom()}, {i.right(), i.bottom() - l});
    polyline({i.right(), i.top() + l}, {i.right(), i.top()}, {i.right() - l, i.top()});
    polyline({i.left() + l, i.top()}, {i.left(), i.top()}, {i.left(), i.top() + l});
    return path;
}

// The largest centred square of `rect`.
QRectF square(const QRectF &rect)
{
    // A 32 × 22 rectangle gives a square of 22 that starts 5 in from the left.
    const qreal s = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
}

} // namespace

bool draw(QPainter *painter, const QRectF &rect, const QColor &color)
{
    if (!painter) return false;
    // The design works in an 18-point square; the whole of it is scaled to the size asked for.
    const qreal scale = rect.width() / side;
    painter->save();
    painter->translate(rect.topLeft());
    painter->scale(scale, rect.height() / side);
    const QRectF r(0, 0, side, side);
    painter->setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(ticks(r));
    // The dot below is placed in the coordinates of `rect`, so the scaling has to be undone first.
    painter->restore();
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    // Scaled by the width alone, so the dot stays round even where `rect` is not square: 36 × 18
    // gives a diameter of 8.
    const qreal d = dotDiameter * scale;
    painter->drawEllipse(QRectF(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d));
    painter->restore();
    return true;
}

QIcon image()
{
    return DrawnIcon::make([](QPainter &painter, const QRectF &rect, QIcon::Mode) {
        const QRectF s = square(rect);
        const qreal scale = s.width() / side;
        // The rim first: the same glyph, a little wider, in translucent black.
        painter.save();
        painter.translate(s.topLeft());
        painter.scale(scale, scale);
        // The extra 1.2 shows as 0.6 on either side of the light line; the dot's radius grows by
        // the same 0.6.
        painter.setPen(QPen(rimColor, lineWidth + 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawPath(ticks(QRectF(0, 0, side, side)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(rimColor);
        painter.drawEllipse(QPointF(side / 2, side / 2), dotDiameter / 2 + 0.6, dotDiameter / 2 + 0.6);
        painter.restore();
        // Drawn last, so the light glyph covers the middle of the rim.
        draw(&painter, s, glyphColor);
    });
}

QIcon recordingImage()
{
    return DrawnIcon::make([](QPainter &painter, const QRectF &rect, QIcon::Mode) {
        const QRectF s = square(rect);
        HUDSymbols::paint(painter, QStringLiteral("record.circle.fill"), s.center(), s.width() * 0.8, recordingRed,
                          QFont::Bold);
    });
}

} // namespace lumenframe::StatusIcon

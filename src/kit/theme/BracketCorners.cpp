/*
 * Builds the corner ticks of a rectangle as a path, strokes them, and offers a widget that does so
 * over its own area. The widget only holds the settings; each paint computes the path anew, so it
 * follows a resize.
 */
#include "theme/BracketCorners.h"

#include "theme/Accessibility.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

qreal BracketCorners::armLength(const QRectF &rect) const
{
    const QRectF r = rect.normalized();
    // A length of 12 on a 16 by 40 rectangle gives min(12, 8, 20) = 8, where the top arms just
    // meet. A NaN length comes first, survives the comparisons and is turned into 0 below.
    const qreal l = std::min({length, r.width() / 2, r.height() / 2});
    return std::isfinite(l) && l > 0 ? l : 0;
}

QPainterPath BracketCorners::path(const QRectF &rect) const
{
    const QRectF r = rect.normalized();
    const qreal l = armLength(r);
    const qreal minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
    QPainterPath p;
    p.moveTo(minX, minY + l);
    p.lineTo(minX, minY);
    p.lineTo(minX + l, minY);
    p.moveTo(maxX - l, minY);
    p.lineTo(maxX, minY);
    p.lineTo(maxX, minY + l);
    p.moveTo(maxX, maxY - l);
    p.lineTo(maxX, maxY);
    p.lineTo(maxX - l, maxY);
    p.moveTo(minX + l, maxY);
    p.lineTo(minX, maxY);
    p.lineTo(minX, maxY - l);
    return p;
}

void BracketCorners::stroke(QPainter &painter, const QRectF &rect, const QColor &color, qreal lineWidth) const
{
    if (color.alpha() == 0 || lineWidth <= 0) return;
    // Saved and restored so that the caller's pen, brush and hints are unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(path(rect));
    painter.restore();
}

BracketCornersView::BracketCornersView(qreal length, const QColor &color, qreal lineWidth, qreal inset, QWidget *parent)
    : QWidget(parent), m_shape(length), m_color(color), m_lineWidth(lineWidth), m_inset(inset)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    Accessibility::hide(this);
}

void BracketCornersView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The pen is centred on the path, so an inset of half the line width keeps the outer edge
    // inside the widget.
    m_shape.stroke(painter, QRectF(rect()).adjusted(m_inset, m_inset, -m_inset, -m_inset), m_color, m_lineWidth);
}

} // namespace lumenframe

#include "capture/OverlayCrosshair.h"

#include "capture/OverlayPaint.h"

#include <QPainter>

#include <cmath>

namespace lumenframe {

using OverlayPaint::colour;

void OverlayCrosshair::draw(QPainter &p, QPointF c, QSizeF viewSize, bool marks)
{
    // Each segment starts its dash pattern afresh, on whole pixels.
    const qreal dpr = p.device()->devicePixelRatioF();
    const QImage &across = dashStrip(Qt::Horizontal, viewSize, dpr);
    const QImage &down = dashStrip(Qt::Vertical, viewSize, dpr);
    const qreal y = std::floor(c.y());
    const qreal x = std::floor(c.x());
    // A segment drawn from its end (the view's y axis points up) has its first dash at that end.
    auto phase = [](qreal from, qreal to, bool fromEnd) {
        return fromEnd ? qreal((4 - (qint64(to - from - 1) % 4)) % 4) : 0.0;
    };
    auto horizontal = [&](qreal from, qreal to) {
        if (to > from) p.drawImage(QRectF(from, y, to - from, 1), across, QRectF(0, 0, (to - from) * dpr, dpr));
    };
    auto vertical = [&](qreal from, qreal to) {
        if (to <= from) return;
        const qreal offset = phase(from, to, true);
        p.drawImage(QRectF(x, from, 1, to - from), down, QRectF(0, offset * dpr, dpr, (to - from) * dpr));
    };
    horizontal(0, std::floor(c.x() - 14));
    horizontal(std::floor(c.x() + 14), viewSize.width());
    vertical(std::floor(c.y() + 14), viewSize.height());
    vertical(0, std::floor(c.y() - 14));
    if (marks) OverlayPaint::drawBrackets(p, QRectF(c.x() - 9, c.y() - 9, 18, 18), 5, 1.5, colour(Palette::cyan));
}

const QImage &OverlayCrosshair::dashStrip(Qt::Orientation orientation, QSizeF viewSize, qreal dpr)
{
    QImage &strip = orientation == Qt::Horizontal ? m_across : m_down;
    // Three more points than the view, for segments whose pattern starts at their far end.
    const QSizeF size =
        orientation == Qt::Horizontal ? QSizeF(viewSize.width() + 4, 1) : QSizeF(1, viewSize.height() + 4);
    if (!strip.isNull() && strip.devicePixelRatio() == dpr) return strip;
    strip = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(dpr);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    // One point on, three off, from the strip's start.
    const int length = int(orientation == Qt::Horizontal ? size.width() : size.height());
    for (int i = 0; i < length; i += 4) {
        p.fillRect(orientation == Qt::Horizontal ? QRectF(i, 0, 1, 1) : QRectF(0, i, 1, 1), colour(Palette::cyan, 0.4));
    }
    return strip;
}

} // namespace lumenframe

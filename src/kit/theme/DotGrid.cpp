#include "theme/DotGrid.h"

#include "theme/Accessibility.h"
#include "theme/Theme.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace lumenframe {

namespace {
// A 4K screen at a spacing of 8 has about 130,000 dots. A spacing that would need more than this is a
// mistake, and its path (about 120 bytes a dot) would stall the interface and eat memory.
constexpr qreal maxDots = 300'000;
} // namespace

DotGrid::DotGrid(qreal spacing, const QColor &color, QWidget *parent)
    : QWidget(parent), m_spacing(spacing), m_color(color.isValid() ? color : HUD::gridDot())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Accessibility::hide(this);
}

QPainterPath DotGrid::path(const QSizeF &size, qreal spacing)
{
    QPainterPath dots;
    if (!(spacing > 0) || !std::isfinite(spacing)) return dots;
    const qreal w = size.width(), h = size.height();
    if (!(w > spacing / 2) || !(h > spacing / 2)) return dots;
    const qreal columns = std::ceil((w - spacing / 2) / spacing);
    const qreal rows = std::ceil((h - spacing / 2) / spacing);
    if (columns * rows > maxDots) return dots;
    dots.setFillRule(Qt::WindingFill);
    // Positions are computed from the indices, never accumulated, so rounding cannot stall the loop.
    for (qint64 j = 0;; ++j) {
        const qreal y = spacing / 2 + qreal(j) * spacing;
        if (!(y < h)) break;
        for (qint64 i = 0;; ++i) {
            const qreal x = spacing / 2 + qreal(i) * spacing;
            if (!(x < w)) break;
            dots.addRect(x, y, 1, 1);
        }
    }
    return dots;
}

QPixmap DotGrid::tile(qreal ratio)
{
    const qreal side = m_spacing * ratio;
    if (!(m_spacing >= 2) || !std::isfinite(side) || side != std::round(side) || side > 4096) return {};
    if (m_tile.isNull() || m_tile.devicePixelRatio() != ratio) {
        m_tile = QPixmap(int(side), int(side));
        m_tile.setDevicePixelRatio(ratio);
        m_tile.fill(Qt::transparent);
        QPainter painter(&m_tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(m_spacing / 2, m_spacing / 2, 1, 1), m_color);
    }
    return m_tile;
}

void DotGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The page behind a window repaints wherever anything over it changes (a card's hover, a
    // thumbnail arriving): one tile repeated costs next to nothing, filling the path of thousands of
    // dots costs milliseconds each time.
    if (const QPixmap square = tile(painter.device()->devicePixelRatioF()); !square.isNull()) {
        const QRect area = event->rect();
        const QPointF offset(std::fmod(area.x(), m_spacing), std::fmod(area.y(), m_spacing));
        painter.drawTiledPixmap(QRectF(area), square, offset);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(size(), m_spacing), m_color);
}

} // namespace lumenframe

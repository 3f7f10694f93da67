#include "theme/DotGrid.h"

#include "theme/Accessibility.h"
#include "theme/Theme.h"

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

void DotGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(size(), m_spacing), m_color);
}

} // namespace lumenframe

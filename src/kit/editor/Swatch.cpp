/*
 * Paints one colour as a bordered square, with corner ticks that depend on the flags kept by
 * HoverButton. The index serves only the tooltip and is not stored.
 */
#include "editor/Swatch.h"

#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>

namespace lumenframe {

Swatch::Swatch(const RGBA &color, int index, QWidget *parent) : HoverButton(parent), m_color(color)
{
    setFixedSize(sizeHint());
    setToolTip(help(color, index));
    setAccessibleName(QStringLiteral("Colour ") + color.hexString());
}

double Swatch::borderOpacity(const RGBA &color) { return color.luminance() < 0.05 ? 0.35 : 0.12; }

QString Swatch::help(const RGBA &color, int index)
{
    return QStringLiteral("Colour %1  (%2)").arg(index).arg(color.hexString());
}

// 18 + 2 × 5 = 28 points each way, so the ticks have room inside the widget, beyond which Qt clips
// painting.
QSize Swatch::sizeHint() const { return QSize(int(side) + 2 * overhang, int(side) + 2 * overhang); }

void Swatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(overhang, overhang, side, side);
    HUDDraw::fill(painter, square, 2, m_color.color());
    HUDDraw::strokeInside(painter, square, 2, 1, HUD::at(HUD::text(), borderOpacity(m_color)));
    // The square spans 5 to 23, so the ticks' rectangle spans 1.5 to 26.5, within the 28 points. A
    // swatch both chosen and hovered takes the chosen colour.
    if (isOn() || isHovered())
        BracketCorners(4).stroke(painter, square.adjusted(-3.5, -3.5, 3.5, 3.5),
                                 isOn() ? HUD::cyan() : HUD::textSecondary(), 1.25);
}

} // namespace lumenframe

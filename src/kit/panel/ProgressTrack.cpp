/*
 * Draws a thin progress bar from a stored fraction. setFraction keeps the value as given and
 * requests a repaint, while filledWidth does the clamping when painting.
 */
#include "panel/ProgressTrack.h"

#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>

#include <cmath>

namespace lumenframe {

ProgressTrack::ProgressTrack(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(trackHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressTrack::setFraction(double fraction)
{
    if (fraction == m_fraction) return;
    m_fraction = fraction;
    update();
}

double ProgressTrack::filledWidth(double width, double fraction)
{
    if (!(fraction > 0)) return 0; // below 0 and not-a-number: empty
    // For a width of 200, 0.25 fills 50 and 1.7 stops at 200.
    return width * std::min(fraction, 1.0);
}

void ProgressTrack::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF bounds = rect();
    p.fillRect(bounds, HUD::sunken());
    const QRectF filled(0, 0, filledWidth(bounds.width(), m_fraction), bounds.height());
    if (filled.width() > 0) {
        // The glow goes under the fill and the border comes last, so neither covers the hairline.
        HUDDraw::glow(p, filled, 0, HUD::at(HUD::cyan(), 0.6), 4, 2);
        p.fillRect(filled, HUD::cyan());
    }
    HUDDraw::strokeInside(p, bounds, 0, 1, HUD::borderSubtle());
}

} // namespace lumenframe

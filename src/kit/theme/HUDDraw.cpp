/*
 * Stateless helpers that measure and paint the shapes and text the components share. The shape
 * functions build their outlines with roundedRect(), so fill, border and glow agree on the
 * corners, and they return early when there is nothing visible to draw. The ones that change the
 * painter save and restore it, while text is measured, shortened and drawn through HUDText.
 */
#include "theme/HUDDraw.h"

#include "theme/HUDText.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe::HUDDraw {

QSizeF textSize(const QString &text, const QFont &font) { return {HUDText::width(text, font), HUDText::height(font)}; }

// Tracking grows with the size: a size of 10 gets 1.2 between characters.
QSizeF chipSize(const QString &text, qreal size)
{
    return chipSize(text, HUD::tracked(HUD::nsMono(size, QFont::DemiBold), 0.12 * size));
}

// A text of 40.2 by 13.5 gives 41 + 14 = 55 by 14 + 8 = 22.
QSizeF chipSize(const QString &text, const QFont &font)
{
    const QSizeF measured = textSize(text, font);
    return {std::ceil(measured.width()) + 14, std::ceil(measured.height()) + 8};
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // Limits the radius to half the shorter side and to no less than 0. A radius of 20 on a 30 by
    // 10 box becomes 5, and a negative one gives square corners.
    const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

void fill(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    if (color.alpha() == 0 || rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(roundedRect(rect, radius));
    painter.restore();
}

void strokeInside(QPainter &painter, const QRectF &rect, qreal radius, qreal width, const QColor &color)
{
    if (color.alpha() == 0 || width <= 0) return;
    // The stroke is centred on its path, so the path moves in by half the width. A box too small
    // for that gets no border.
    const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    if (inner.width() < 0 || inner.height() < 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // The radius shrinks by the same half width, so the stroke's outer edge keeps the shape's own
    // curve: radius 2 with width 1 is drawn at 1.5.
    painter.drawPath(roundedRect(inner, radius - width / 2));
    painter.restore();
}

void glow(QPainter &painter, const QRectF &shape, qreal radius, const QColor &color, qreal blur, qreal reach)
{
    if (color.alpha() == 0 || blur <= 0 || shape.isEmpty()) return;
    // A Gaussian blur of the shape's edge: at distance d outside it the shadow keeps
    // erfc(d / (sigma * sqrt 2)) / 2 of its opacity. Rings half a pixel wide approximate it.
    const qreal sigma = blur / 2;
    // A negative reach means no limit of its own. With a blur of 10 sigma is 5 and the rings end
    // at 20, four sigma out, where almost nothing is left; a reach of 5 stops after 10 rings.
    const qreal limit = reach >= 0 ? std::min(reach, 2 * blur) : 2 * blur;
    const qreal step = 0.5;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (qreal d = 0; d < limit; d += step) {
        // Each ring takes the opacity at its middle. With sigma 5 the first one, at 0.25, keeps
        // about 0.48 of the colour's alpha.
        const qreal mid = d + step / 2;
        const qreal share = 0.5 * std::erfc(mid / (sigma * std::sqrt(2.0)));
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * share));
        // Two outlines filled odd-even make the ring without a costly path subtraction.
        QPainterPath ring = roundedRect(shape.adjusted(-d - step, -d - step, d + step, d + step), radius + d + step);
        // The inner outline lies where the previous ring ended, so rings meet without overlapping
        // and their opacities do not add up.
        ring.addPath(roundedRect(shape.adjusted(-d, -d, d, d), radius + d));
        ring.setFillRule(Qt::OddEvenFill);
        painter.setBrush(c);
        painter.drawPath(ring);
    }
    painter.restore();
}

void text(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
          Qt::Alignment alignment)
{
    if (text.isEmpty()) return;
    const QString shown = HUDText::elided(text, font, rect.width());
    // Tracking also follows the last character; centred text is moved back by half of it so the ink
    // sits in the middle.
    QRectF box = rect;
    // The spacing after the last character makes the ink sit too far left. A spacing of 1.2 moves
    // the box 0.6 to the right; other alignments and percentage spacing are left as they are.
    if ((alignment & Qt::AlignHCenter) && font.letterSpacingType() == QFont::AbsoluteSpacing)
        box.translate(font.letterSpacing() / 2, 0);
    HUDText::draw(painter, box, shown, font, color, alignment);
}

} // namespace lumenframe::HUDDraw

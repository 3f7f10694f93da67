/*
 * Gives the overlay's elements their common look: lines of text placed by their top-left corner,
 * corner brackets, and plates with or without text. `drawChip` is built from `drawPlate` and
 * `drawLine`. The functions that change the painter's pen, brush or hints save and restore its
 * state, so callers can mix them with their own drawing.
 */
#include "capture/OverlayPaint.h"

#include "theme/HUDDraw.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumenframe::OverlayPaint {

QFont chipFont(qreal size) { return HUD::tracked(HUD::nsMono(size, QFont::DemiBold), 0.12 * size); }

void drawLine(QPainter &p, QPointF topLeft, const QString &text, const QFont &font, const QColor &color)
{
    // The text is drawn from its baseline, which lies one ascent below the top of the line box.
    HUDText::draw(p, QPointF(topLeft.x(), topLeft.y() + HUDText::ascent(font)), text, font, color);
}

void drawBrackets(QPainter &p, const QRectF &r, qreal cap, qreal width, const QColor &color)
{
    // An arm takes at most half a side, so that arms from neighbouring corners can meet but not
    // overlap: a 10 × 40 rectangle with a cap of 7 gets arms of 5.
    const qreal l = std::min({r.width() / 2, r.height() / 2, cap});
    QPainterPath path;
    // Each corner is one unbroken stroke through three points, which lets the miter join make it
    // sharp.
    auto arm = [&path](QPointF a, QPointF b, QPointF c) {
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
    };
    arm({r.left(), r.top() + l}, r.topLeft(), {r.left() + l, r.top()});
    arm({r.right() - l, r.top()}, r.topRight(), {r.right(), r.top() + l});
    arm({r.right(), r.bottom() - l}, r.bottomRight(), {r.right() - l, r.bottom()});
    arm({r.left() + l, r.bottom()}, r.bottomLeft(), {r.left(), r.bottom() - l});
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
    p.restore();
}

void drawPlate(QPainter &p, const QRectF &rect, const QColor &fill, const QColor &outline)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(HUDDraw::roundedRect(rect, 2));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(outline, 1));
    // A stroke is centred on its path; the inset of 0.5 keeps the whole 1-wide line inside `rect`.
    p.drawPath(HUDDraw::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 2));
    p.restore();
}

void drawChip(QPainter &p, const QRectF &plate, const QString &text, const QFont &font, const QColor &textColor,
              const QColor &outline)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    drawPlate(p, plate, colour(Palette::void_, 0.88), outline);
    const qreal textHeight = HUDText::height(font);
    // Centres the line box vertically: a text 14 high on a plate 20 high starts 3 below its top.
    drawLine(p, QPointF(plate.left() + 7, plate.top() + (plate.height() - textHeight) / 2), text, font, textColor);
    p.restore();
}

} // namespace lumenframe::OverlayPaint

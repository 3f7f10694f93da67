/*
 * Paints a small status mark, either as a widget of its own or through the static paint() for
 * other views. Both ways share the same colour choice and geometry.
 */
#include "theme/StatusDot.h"

#include "theme/Accessibility.h"
#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>

namespace lumenframe {

StatusDot::StatusDot(Tone tone, QWidget *parent) : QWidget(parent), m_tone(tone)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    Accessibility::hide(this);
}

void StatusDot::setTone(Tone tone)
{
    if (tone == m_tone) return;
    m_tone = tone;
    update();
}

QColor StatusDot::color(Tone tone)
{
    switch (tone) {
    case Tone::ok:
        return HUD::green();
    case Tone::live:
        return HUD::cyan();
    case Tone::warn:
        return HUD::warm();
    case Tone::err:
        return HUD::danger();
    // Idle leaves the switch for the faint colour below, which also serves a value outside the
    // enum.
    case Tone::idle:
        break;
    }
    return HUD::textTertiary();
}

void StatusDot::paint(QPainter &painter, const QPointF &centre, Tone tone)
{
    const QRectF dot(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    const QColor c = color(tone);
    // The glow goes first, so the solid dot covers its middle.
    if (glows(tone)) HUDDraw::glow(painter, dot, diameter / 2, HUD::at(c, 0.8), glowRadius, overhang);
    HUDDraw::fill(painter, dot, diameter / 2, c);
}

QSize StatusDot::sizeHint() const
{
    // 6 + 2 * 3 = 12 pixels a side.
    const int side = int(diameter) + 2 * overhang;
    return {side, side};
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // QRectF keeps the true middle, (6, 6) in a 12-pixel square; QRect::center() would give (5,
    // 5).
    paint(painter, QRectF(rect()).center(), m_tone);
}

} // namespace lumenframe

/*
 * Draws a small tag of capital text on a tinted, framed plate. The static measure() and paint() do
 * the work without a widget, so a view that paints by hand can use them too; the widget only
 * stores text and tint and passes them on. Both take their font from chipFont() and their margins
 * from the same constants, which keeps the text fitting its plate.
 */
#include "theme/HUDChip.h"

#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>

#include <cmath>

namespace lumenframe {

namespace {
constexpr qreal fontSize = 9.5;
constexpr qreal tracking = 1.3;
constexpr qreal padX = 6;
constexpr qreal padY = 2.5;
constexpr qreal radius = 2;

QFont chipFont() { return HUD::tracked(HUD::mono(fontSize, QFont::DemiBold), tracking); }
} // namespace

// An invalid colour, the default argument, selects the HUD's cyan.
HUDChip::HUDChip(const QString &text, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_text(text), m_tint(tint.isValid() ? tint : HUD::cyan())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text);
}

// The accessible name and the size both follow the text, so they are renewed with it; an unchanged
// text costs no new layout.
void HUDChip::setText(const QString &text)
{
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void HUDChip::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

// Measures the capitals that paint() draws. A text of 30 by 12 gives a plate of 42 by 17.
QSizeF HUDChip::measure(const QString &text)
{
    const QSizeF t = HUDDraw::textSize(text.toUpper(), chipFont());
    return {t.width() + 2 * padX, t.height() + 2 * padY};
}

void HUDChip::paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &tint)
{
    painter.save();
    // Intersecting keeps a clip the caller has already set, and nothing is drawn past the rounded
    // corners.
    painter.setClipPath(HUDDraw::roundedRect(rect, radius), Qt::IntersectClip);
    HUDDraw::fill(painter, rect, radius, HUD::at(tint, 0.1));
    HUDDraw::strokeInside(painter, rect, radius, 1, HUD::at(tint, 0.45));
    HUDDraw::text(painter, rect.adjusted(padX, 0, -padX, 0), text.toUpper(), chipFont(), tint);
    painter.restore();
}

QSize HUDChip::sizeHint() const
{
    const QSizeF s = measure(m_text);
    // Rounded up, since cutting the fraction off could leave the text too little room and have it
    // elided.
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void HUDChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_text, m_tint);
}

} // namespace lumenframe

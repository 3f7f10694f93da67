/*
 * Measures and draws one key cap. The widget's size hint and its paint event both go through the
 * static measure and paint, so a caller with its own painter can size and draw the same cap
 * without a widget.
 */
#include "theme/HUDKbd.h"

#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {
// Left free on each side of the text: measure adds it twice and paint takes it off again, so the
// two must use the same value.
constexpr qreal padX = 6;
constexpr qreal radius = 3;
constexpr qreal ledgeHeight = 1.5;
constexpr qreal ledgeInset = 2;

QFont kbdFont() { return HUD::mono(11, QFont::Medium); }
} // namespace

HUDKbd::HUDKbd(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text);
}

void HUDKbd::setText(const QString &text)
{
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSizeF HUDKbd::measure(const QString &text)
{
    const QSizeF t = HUDDraw::textSize(text, kbdFont());
    // A text 7 wide gives 7 + 12 = 19, so the minimum of 22 wins; one 30 wide gives 42.
    return {std::max(minWidth, t.width() + 2 * padX), std::max(minHeight, t.height())};
}

void HUDKbd::paint(QPainter &painter, const QRectF &rect, const QString &text)
{
    painter.save();
    // The ledge is a plain rectangle, so this clip trims its ends to the rounded corners.
    // Intersecting keeps a clip the caller has already set.
    painter.setClipPath(HUDDraw::roundedRect(rect, radius), Qt::IntersectClip);
    HUDDraw::fill(painter, rect, radius, HUD::sunken());
    HUDDraw::strokeInside(painter, rect, radius, 1, HUD::at(HUD::borderStrong(), 0.8));
    HUDDraw::fill(
        painter,
        QRectF(rect.left() + ledgeInset, rect.bottom() - ledgeHeight, rect.width() - 2 * ledgeInset, ledgeHeight), 0,
        HUD::at(HUD::borderStrong(), 0.9));
    HUDDraw::text(painter, rect.adjusted(padX, 0, -padX, 0), text, kbdFont(), HUD::text());
    painter.restore();
}

QSize HUDKbd::sizeHint() const
{
    const QSizeF s = measure(m_text);
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void HUDKbd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_text);
}

} // namespace lumenframe

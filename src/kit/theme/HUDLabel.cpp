#include "theme/HUDLabel.h"

#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>

#include <cmath>

namespace lumenframe {

HUDLabel::HUDLabel(const QString &text, const QColor &color, qreal size, QFont::Weight weight, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color.isValid() ? color : HUD::textTertiary()), m_size(size),
      m_weight(weight)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text);
}

void HUDLabel::setText(const QString &text)
{
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void HUDLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QFont HUDLabel::font(qreal size, QFont::Weight weight) { return HUD::tracked(HUD::mono(size, weight), size * 0.14); }

QSizeF HUDLabel::measure(const QString &text, qreal size, QFont::Weight weight)
{
    return HUDDraw::textSize(text.toUpper(), font(size, weight));
}

void HUDLabel::paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color, qreal size,
                     QFont::Weight weight, Qt::Alignment alignment)
{
    HUDDraw::text(painter, rect, text.toUpper(), font(size, weight), color, alignment);
}

QSize HUDLabel::sizeHint() const
{
    const QSizeF s = measure(m_text, m_size, m_weight);
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

QSize HUDLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void HUDLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, rect(), m_text, m_color, m_size, m_weight);
}

} // namespace lumenframe

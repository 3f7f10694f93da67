/*
 * Paints one line of text, cut to the widget's current width. The cut form is never stored:
 * shownText() works it out again from the whole text, the font and the width for each paint and
 * tooltip check. Because both text and width decide the cut, setText() and resizeEvent() each end
 * up in followFit().
 */
#include "theme/HUDTextLine.h"

#include "theme/HUDText.h"
#include "theme/ToolTips.h"

#include <QPainter>

#include <cmath>

namespace lumenframe {

HUDTextLine::HUDTextLine(const QFont &font, const QColor &color, Qt::TextElideMode elide, QWidget *parent)
    : QWidget(parent), m_font(font), m_color(color), m_elide(elide)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HUDTextLine::setText(const QString &text)
{
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    followFit();
    update();
}

void HUDTextLine::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QString HUDTextLine::shownText() const { return HUDText::elided(m_text, m_font, width(), m_elide); }

QSize HUDTextLine::sizeHint() const
{
    // Rounded up, as a text 40.7 wide would be cut in a width of 40.
    return {int(std::ceil(HUDText::width(m_text, m_font))), int(std::ceil(HUDText::height(m_font)))};
}

QSize HUDTextLine::minimumSizeHint() const { return {0, sizeHint().height()}; }

// A text that fits clears the tooltip an earlier cut left.
void HUDTextLine::followFit() { setToolTip(isCut() ? ToolTips::plain(m_text) : QString()); }

void HUDTextLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followFit();
}

void HUDTextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    HUDText::draw(painter, rect(), shownText(), m_font, m_color, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace lumenframe

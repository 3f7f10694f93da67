#include "panel/PanelLineView.h"

#include "theme/HUDSymbols.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"

#include <QPainter>

namespace lumenframe {

namespace {

constexpr qreal symbolSize = 9;
constexpr qreal symbolSpacing = 5;

} // namespace

PanelLineView::PanelLineView(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(lineHeight);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PanelLineView::set(const QString &text, const QColor &color, QFont::Weight weight, Qt::TextElideMode elide,
                        const QString &symbol, const QColor &symbolColor)
{
    m_text = text;
    m_color = color;
    m_weight = weight;
    m_elide = elide;
    m_symbol = symbol;
    m_symbolColor = symbolColor;
    setAccessibleName(text);
    update();
}

QRectF PanelLineView::textRect() const
{
    const qreal lead = m_symbol.isEmpty() ? 0 : symbolSize + 2 + symbolSpacing;
    return QRectF(lead, 0, width() - lead, height());
}

QString PanelLineView::shownText() const
{
    return HUDText::elided(m_text, HUD::nsMono(textSize, m_weight), textRect().width(), m_elide);
}

void PanelLineView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!m_symbol.isEmpty())
        HUDSymbols::paint(p, m_symbol, QPointF((symbolSize + 2) / 2, height() / 2.0), symbolSize, m_symbolColor,
                          QFont::DemiBold);
    HUDText::draw(p, textRect(), shownText(), HUD::nsMono(textSize, m_weight), m_color,
                  Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace lumenframe

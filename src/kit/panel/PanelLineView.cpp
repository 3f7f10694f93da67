#include "panel/PanelLineView.h"

#include "theme/HUDSymbols.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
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
    const QFontMetricsF metrics(HUD::nsMono(textSize, m_weight));
    return metrics.elidedText(m_text, m_elide, textRect().width());
}

void PanelLineView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!m_symbol.isEmpty())
        HUDSymbols::paint(p, m_symbol, QPointF((symbolSize + 2) / 2, height() / 2.0), symbolSize, m_symbolColor,
                          QFont::DemiBold);
    p.setFont(HUD::nsMono(textSize, m_weight));
    p.setPen(m_color);
    p.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace lumenframe

/*
 * Shows one piece of text, optionally after a symbol, on one elided line or several wrapped ones.
 * set stores the content; painting, shownText and heightFor all break it through linesFor, so the
 * measured height matches what is drawn. set leaves the widget's height alone, so its owner asks
 * heightFor and resizes it.
 */
#include "panel/PanelLineView.h"

#include "theme/HUDSymbols.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"

#include "ShownText.h"

#include <QPainter>

#include <algorithm>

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
                        const QString &symbol, const QColor &symbolColor, int maxLines)
{
    m_text = text;
    m_color = color;
    m_weight = weight;
    m_elide = elide;
    m_symbol = symbol;
    m_symbolColor = symbolColor;
    // Only text cut at its tail wraps: a link or path keeps its one line, cut in the middle.
    m_maxLines = elide == Qt::ElideRight ? std::max(1, maxLines) : 1;
    // Only a bounded start of the text is given to accessibility, however long the message is.
    setAccessibleName(ShownText::start(text, ToolTips::longest).text);
    update();
}

// Room before the text: 9 + 2 + 5 = 16 with a symbol, otherwise 0.
qreal PanelLineView::lead() const { return m_symbol.isEmpty() ? 0 : symbolSize + 2 + symbolSpacing; }

QRectF PanelLineView::textRect() const { return QRectF(lead(), 0, width() - lead(), height()); }

QStringList PanelLineView::linesFor(qreal room) const
{
    const QFont font = HUD::nsMono(textSize, m_weight);
    if (m_maxLines == 1) return {HUDText::elided(m_text, font, room, m_elide)};
    return HUDText::wrapped(m_text, font, room, m_maxLines);
}

QStringList PanelLineView::shownLines() const { return linesFor(textRect().width()); }

QString PanelLineView::shownText() const { return shownLines().join(u' '); }

// Takes the width as an argument so the height can be known before the widget is laid out. Text
// that yields no lines still counts as one.
int PanelLineView::heightFor(int width) const
{
    return int(std::max<qsizetype>(1, linesFor(width - lead()).size())) * lineHeight;
}

void PanelLineView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The symbol is centred at x 5.5 on the first line, even when the text wraps.
    if (!m_symbol.isEmpty())
        HUDSymbols::paint(p, m_symbol, QPointF((symbolSize + 2) / 2, lineHeight / 2.0), symbolSize, m_symbolColor,
                          QFont::DemiBold);
    const QRectF room = textRect();
    const QStringList lines = shownLines();
    for (qsizetype i = 0; i < lines.size(); ++i)
        HUDText::draw(p, QRectF(room.left(), i * lineHeight, room.width(), lineHeight), lines.at(i),
                      HUD::nsMono(textSize, m_weight), m_color, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace lumenframe

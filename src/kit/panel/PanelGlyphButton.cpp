/*
 * Draws one symbol centred in a fixed square and leaves click handling to QAbstractButton.
 */
#include "panel/PanelGlyphButton.h"

#include "theme/HUDSymbols.h"

#include <QPainter>

namespace lumenframe {

PanelGlyphButton::PanelGlyphButton(const QString &symbol, qreal symbolSize, const QColor &color, const QString &help,
                                   QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_color(color)
{
    setFixedSize(side, side);
    setToolTip(help);
    // One text serves as tool tip and accessible name; a button made with an empty one needs both
    // set later.
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void PanelGlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Lightening the colour while pressed is the sole feedback drawn.
    HUDSymbols::paint(p, m_symbol, QRectF(rect()).center(), m_symbolSize, isDown() ? m_color.lighter(130) : m_color,
                      QFont::DemiBold);
}

} // namespace lumenframe

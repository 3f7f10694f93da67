/*
 * Draws one upper-case line that gives way in steps as its room shrinks. The static fitted picks
 * the text, the font and whether words are cut; painting, shownText and isCut all ask it, so they
 * agree for a given width. A new text or a resize runs followFit, which brings the tooltip in line
 * with the cut.
 */
#include "theme/HUDLabel.h"

#include "theme/HUDDraw.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"

#include <QPainter>

#include <algorithm>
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
    // A new text can change the cut while the width stays the same, and then no resize event comes
    // to refresh the tooltip.
    followFit();
    update();
}

QString HUDLabel::shownText() const { return fitted(m_text, m_size, m_weight, width()).text; }

bool HUDLabel::isCut() const { return fitted(m_text, m_size, m_weight, width()).cut; }

void HUDLabel::followFit()
{
    // A cut label tells the whole text on hover, unless its owner gave it a tooltip of its own.
    const bool cut = !m_text.isEmpty() && isCut();
    const QString whole = cut ? ToolTips::plain(m_text) : QString();
    if (cut && (toolTip().isEmpty() || m_toolTipIsText))
        setToolTip(whole);
    else if (!cut && m_toolTipIsText)
        setToolTip(QString());
    // The flag marks the tooltip as the label's own. An owner's different tooltip leaves it false,
    // so later passes neither replace nor clear it.
    m_toolTipIsText = cut && toolTip() == whole;
}

void HUDLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followFit();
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

HUDLabel::Fitted HUDLabel::fitted(const QString &text, qreal size, QFont::Weight weight, qreal room)
{
    const QString upper = text.toUpper();
    const QFont full = font(size, weight);
    // The half pixel of slack keeps full tracking for a text that misses the room by a rounding
    // difference.
    if (HUDText::width(upper, full) <= room + 0.5) return {upper, full, false};
    // Before a word is given up, the letters move closer, down to no tracking at all.
    const QFont plain = HUD::tracked(full, 0);
    // The spare room is shared out per letter: 100 of room, 90 of untracked text and 10 letters
    // give 1.0 each, below the full 1.47 of a 10.5 label. A negative share means the text is too
    // wide even untracked.
    const qreal tracking = (room - HUDText::width(upper, plain)) / qreal(upper.size());
    if (tracking >= 0) return {upper, HUD::tracked(full, std::min(tracking, full.letterSpacing())), false};
    return {HUDText::elided(upper, plain, room), plain, true};
}

void HUDLabel::paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color, qreal size,
                     QFont::Weight weight, Qt::Alignment alignment)
{
    const Fitted shown = fitted(text, size, weight, rect.width());
    HUDDraw::text(painter, rect, shown.text, shown.font, color, alignment);
}

QSize HUDLabel::sizeHint() const
{
    const QSizeF s = measure(m_text, m_size, m_weight);
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

// A minimum width of zero lets a layout squeeze the label below its size hint, which is when the
// fitting steps take effect.
QSize HUDLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void HUDLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, rect(), m_text, m_color, m_size, m_weight);
}

} // namespace lumenframe

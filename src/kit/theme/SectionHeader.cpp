/*
 * Measures and paints a one-row heading whose parts run from left to right. sizeHint() and
 * paintEvent() measure with the same fonts and spacing, so a change to one must be made in the
 * other, or the texts and the hairline no longer fit the reserved width.
 */
#include "theme/SectionHeader.h"

#include "theme/Accessibility.h"
#include "theme/HUDDraw.h"
#include "theme/HUDLabel.h"
#include "theme/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {
constexpr qreal titleSize = 11;
constexpr QFont::Weight titleWeight = QFont::DemiBold;
// A hairline of at least this length keeps the heading recognisable in a narrow column.
constexpr qreal minRule = 16;

QFont indexFont() { return HUD::mono(10.5, QFont::Medium); }
} // namespace

SectionHeader::SectionHeader(const QString &index, const QString &title, QWidget *parent)
    : QWidget(parent), m_index(index), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    Accessibility::readAsOne(this);
}

// Texts of 12.4 and 60.2 pixels need 12.4 + 60.2 + 16 + 16 = 104.6, rounded up to 105 so that no
// fraction is cut off.
QSize SectionHeader::sizeHint() const
{
    const QSizeF index = HUDDraw::textSize(m_index, indexFont());
    const QSizeF title = HUDLabel::measure(m_title, titleSize, titleWeight);
    return {int(std::ceil(index.width() + title.width() + 2 * spacing + minRule)),
            int(std::ceil(std::max(index.height(), title.height())))};
}

QSize SectionHeader::minimumSizeHint() const { return sizeHint(); }

void SectionHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF r = rect();
    const qreal indexWidth = HUDDraw::textSize(m_index, indexFont()).width();
    const qreal titleWidth = HUDLabel::measure(m_title, titleSize, titleWeight).width();
    qreal x = r.left();
    HUDDraw::text(painter, QRectF(x, r.top(), indexWidth + 1, r.height()), m_index, indexFont(),
                  HUD::at(HUD::cyan(), 0.75), Qt::AlignLeft | Qt::AlignVCenter);
    x += indexWidth + spacing;
    HUDLabel::paint(painter, QRectF(x, r.top(), titleWidth + 1, r.height()), m_title, HUD::textSecondary(), titleSize,
                    titleWeight);
    x += titleWidth + spacing;
    // The hairline takes what the texts leave, and is left out when nothing remains. Rounding puts
    // it on a whole pixel row: at a height of 15, 7.5 - 0.5 gives row 7.
    if (x < r.right())
        painter.fillRect(QRectF(x, std::round(r.center().y() - 0.5), r.right() - x, 1), HUD::borderSubtle());
}

} // namespace lumenframe

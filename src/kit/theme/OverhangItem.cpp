/*
 * Translates between the frame a layout works with and the larger widget inside it: sizes reported
 * to the layout lose the overhang on both sides, and the rectangle it assigns gains it back.
 */
#include "theme/OverhangItem.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace lumenframe {

OverhangItem::OverhangItem(QWidget *widget, int overhang) : QWidgetItem(widget), m_overhang(overhang) {}

QSize OverhangItem::shrunk(QSize size) const
{
    // With an overhang of 3, a length of 30 becomes 24. QWIDGETSIZE_MAX means unlimited and must
    // stay as it is.
    const auto less = [this](int length) {
        return length >= QWIDGETSIZE_MAX ? length : std::max(0, length - 2 * m_overhang);
    };
    return {less(size.width()), less(size.height())};
}

QSize OverhangItem::sizeHint() const { return shrunk(QWidgetItem::sizeHint()); }

QSize OverhangItem::minimumSize() const { return shrunk(QWidgetItem::minimumSize()); }

QSize OverhangItem::maximumSize() const { return shrunk(QWidgetItem::maximumSize()); }

void OverhangItem::setGeometry(const QRect &rect)
{
    if (isEmpty()) return;
    // The widget's own limits, not the frame's: QWidgetItem's placement would bound it by the latter.
    const QRect grown = rect.adjusted(-m_overhang, -m_overhang, m_overhang, m_overhang);
    // The minimum is applied last, so it wins; a widget smaller than the grown rectangle is
    // centred in it.
    const QSize size = grown.size().boundedTo(QWidgetItem::maximumSize()).expandedTo(QWidgetItem::minimumSize());
    widget()->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, grown));
}

QRect OverhangItem::geometry() const
{
    return QWidgetItem::geometry().adjusted(m_overhang, m_overhang, -m_overhang, -m_overhang);
}

} // namespace lumenframe

/*
 * Reserves a column for check marks at the left of menu rows and draws the marks itself.
 * `takesColumn` decides which rows are affected, and both measuring and drawing ask it, so the
 * width added in `sizeFromContents` matches the shift in `drawControl`. An affected row is painted
 * in three layers: background, shifted content, then the mark.
 */
#include "menu/MenuCheckStyle.h"

#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionMenuItem>

namespace lumenframe {

namespace {

// Depends on the whole menu, not the row: one checkable item shifts its plain neighbours and
// submenus too, which keeps titles aligned. Separators are left out.
bool takesColumn(const QStyleOption *option)
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    return item && item->menuHasCheckableItems &&
           (item->menuItemType == QStyleOptionMenuItem::Normal || item->menuItemType == QStyleOptionMenuItem::SubMenu);
}

} // namespace

// QProxyStyle takes ownership of `base`.
MenuCheckStyle::MenuCheckStyle(QStyle *base) : QProxyStyle(base) {}

QRectF MenuCheckStyle::checkRect(const QRect &row)
{
    const qreal side = 9;
    // A row at 0, 0 that is 25 high has its centre at y 12, so the box runs from 6 to 15 across
    // and from 8 to 17 down.
    return {row.left() + 6.0, row.center().y() + 0.5 - side / 2, side, side};
}

void MenuCheckStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element != CE_MenuItem || !takesColumn(option)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Not null here, since `takesColumn` has made the same cast.
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    // The row's highlight across its whole width, then its symbol, title and keys after the column; the
    // base style's own check look stays off.
    QStyleOptionMenuItem background = *item;
    background.text.clear();
    background.icon = QIcon();
    background.checkType = QStyleOptionMenuItem::NotCheckable;
    background.checked = false;
    QProxyStyle::drawControl(element, &background, painter, widget);

    QStyleOptionMenuItem content = *item;
    content.rect.setLeft(item->rect.left() + checkColumn);
    // Without this the base style could paint a second highlight, starting at the column's edge.
    // The selected text colours then have to come through the palette.
    content.state &= ~State_Selected;
    content.checkType = QStyleOptionMenuItem::NotCheckable;
    content.checked = false;
    if (item->state & State_Selected) {
        content.palette.setBrush(QPalette::Text, item->palette.highlightedText());
        content.palette.setBrush(QPalette::ButtonText, item->palette.highlightedText());
    }
    QProxyStyle::drawControl(element, &content, painter, widget);

    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
        const QRectF box = checkRect(item->rect);
        QPainterPath mark;
        // In the 9-pixel box the stroke runs from (0, 4.95) down to (3.42, 9) and up to (9, 0).
        mark.moveTo(box.left(), box.top() + box.height() * 0.55);
        mark.lineTo(box.left() + box.width() * 0.38, box.bottom());
        mark.lineTo(box.right(), box.top());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool enabled = item->state & State_Enabled;
        painter->setPen(
            QPen(enabled ? HUD::text() : HUD::textTertiary(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(mark);
        painter->restore();
    }
}

QSize MenuCheckStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem && takesColumn(option)) result.rwidth() += checkColumn;
    return result;
}

} // namespace lumenframe

/*
 * Keeps the chosen and hovered flags for subclasses to paint from, asking for a repaint when they
 * change.
 */
#include "editor/HoverButton.h"

namespace lumenframe {

HoverButton::HoverButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void HoverButton::setOn(bool on)
{
    // Setting the same value again costs no repaint.
    if (on == m_on) return;
    m_on = on;
    update();
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace lumenframe

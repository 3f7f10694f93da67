/*
 * Draws an icon button that can stay lit and reports clicks through an optional callback. The on
 * state is kept twice: m_isOn is the value set by the owner, and the spring m_on follows it and is
 * what gets painted. Hover switches at once, without a spring. A click runs the callback but does
 * not change the on state; that takes a call to setOn(). The static paint() needs no widget and
 * gets everything it draws as arguments.
 */
#include "theme/HUDIconButton.h"

#include "theme/Blend.h"
#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/HUDSymbols.h"
#include "theme/Motion.h"
#include "theme/Theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

// The spring starts at its final value, so a button created in the on state appears lit without an
// animation. An invalid tint selects the HUD's cyan.
HUDIconButton::HUDIconButton(const QString &systemName, const QString &help, bool isOn, const QColor &tint,
                             std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_systemName(systemName), m_help(help), m_isOn(isOn),
      m_tint(tint.isValid() ? tint : HUD::cyan()), m_on(new SpringValue(isOn ? 1 : 0, this))
{
    setToolTip(help);
    setAccessibleName(help);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    // The widget reaches past the frame for the brackets; hover starts at the frame.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    connect(m_on, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    // Calling an empty std::function would throw, so without an action nothing is connected. The
    // lambda keeps its own copy, which lives as long as the connection.
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void HUDIconButton::setOn(bool on)
{
    if (on == m_isOn) return;
    m_isOn = on;
    m_on->animateTo(on ? 1 : 0);
    update();
}

void HUDIconButton::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

// Centres the frame when a layout gives the widget another size than its hint: 10 pixels of extra
// width move it 5 to the right. Painting, hover and clicks all use this rectangle.
QRectF HUDIconButton::frameRect() const
{
    return QRectF(overhang, overhang, frameWidth, frameHeight)
        .translated((width() - sizeHint().width()) / 2.0, (height() - sizeHint().height()) / 2.0);
}

// On wins over hovered, so a lit button looks the same with the pointer over it.
HUDIconButton::Look HUDIconButton::look(bool on, bool hovered, const QColor &tint)
{
    if (on) return {tint, HUD::at(tint, 0.14), HUD::at(tint, 0.65)};
    if (hovered) return {HUD::cyanText(), HUD::raised(), HUD::border()};
    return {HUD::textSecondary(), QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)};
}

void HUDIconButton::paint(QPainter &painter, const QRectF &frame, const QString &systemName, qreal on, bool hovered,
                          bool enabled, const QColor &tint)
{
    // Keeps a value outside 0...1 from pushing the colour mix and the bracket opacity out of
    // range.
    const qreal t = std::clamp(on, 0.0, 1.0);
    // The unlit end carries the hover, so its effect fades as the button lights up and is gone at
    // t = 1. A disabled button takes the resting look here.
    const Look base = look(false, hovered && enabled, tint);
    const Look lit = look(true, false, tint);
    painter.save();
    painter.setOpacity(painter.opacity() * (enabled ? 1.0 : disabledOpacity));
    HUDDraw::fill(painter, frame, radius, Blend::mix(base.background, lit.background, t));
    HUDDraw::strokeInside(painter, frame, radius, 1, Blend::mix(base.border, lit.border, t));
    HUDSymbols::paint(painter, systemName, frame.center(), symbolSize, Blend::mix(base.symbol, lit.symbol, t),
                      QFont::Medium);
    if (t > 0) {
        // Follows the symbol and plate, so only the brackets fade with t. Multiplying keeps the
        // disabled fade in effect for them.
        painter.setOpacity(painter.opacity() * t);
        BracketCorners(bracketLength)
            .stroke(painter, frame.adjusted(-bracketOutset, -bracketOutset, bracketOutset, bracketOutset), tint,
                    bracketWidth);
    }
    painter.restore();
}

// The size depends on constants alone, so changing the on state or the tint needs a repaint but no
// new layout.
QSize HUDIconButton::sizeHint() const { return {int(frameWidth) + 2 * overhang, int(frameHeight) + 2 * overhang}; }

void HUDIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Passes the spring's value instead of m_isOn, so a repaint during the change shows the step
    // in between.
    paint(painter, frameRect(), m_systemName, m_on->value(), isHovered(), isEnabled(), m_tint);
}

// Repaints only when the pointer crosses the frame's edge, not on each mouse move inside it.
void HUDIconButton::setHoverFlag(bool inside)
{
    if (inside == m_hoverFlag) return;
    m_hoverFlag = inside;
    update();
}

void HUDIconButton::enterEvent(QEnterEvent *event)
{
    setHoverFlag(frameRect().contains(event->position()));
    QAbstractButton::enterEvent(event);
}

void HUDIconButton::mouseMoveEvent(QMouseEvent *event)
{
    setHoverFlag(frameRect().contains(event->position()));
    QAbstractButton::mouseMoveEvent(event);
}

void HUDIconButton::leaveEvent(QEvent *event)
{
    setHoverFlag(false);
    QAbstractButton::leaveEvent(event);
}

// Without this the transparent margin kept for the brackets would take clicks as well.
bool HUDIconButton::hitButton(const QPoint &pos) const { return frameRect().contains(pos); }

} // namespace lumenframe

/*
 * Measures and paints the HUD's text button and wraps it in a clickable widget. HUDButtonStyle is
 * a plain value that turns a title, a symbol and a State into a size or a drawing, and keeps
 * nothing between calls. HUDButtonBody supplies that State: mouse and button events change its
 * flags, followState() sends two springs towards them, and each spring step asks for a repaint
 * that reads the current values. The widget is larger than the visible button by the overhang, so
 * painting, hover and clicks all go through frameRect().
 */
#include "theme/HUDButtonStyle.h"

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

QFont HUDButtonStyle::font() const
{
    return HUD::tracked(HUD::mono(compact ? 10.5 : 11.5, QFont::DemiBold), compact ? 1.0 : 1.2);
}

// Gives only the two end states; paint() mixes between them. Fully transparent colours stand for
// parts that are not drawn, as fill() and strokeInside() skip an alpha of 0.
HUDButtonStyle::Look HUDButtonStyle::look(bool hovered) const
{
    const QColor clear(0, 0, 0, 0);
    switch (kind) {
    case Kind::primary:
        return {HUD::void_(), hovered ? HUD::cyanText() : HUD::cyan(), clear};
    case Kind::standard:
        return {hovered ? HUD::cyanText() : HUD::text(), hovered ? HUD::cyanSurface() : HUD::raised(),
                hovered ? HUD::at(HUD::cyan(), 0.6) : HUD::border()};
    case Kind::ghost:
        // Ghost leaves the switch for the return below, which also gives the function a result
        // after the switch.
        break;
    }
    return {hovered ? HUD::cyanText() : HUD::text(), hovered ? HUD::at(HUD::cyanSurface(), 0.6) : clear,
            hovered ? HUD::at(HUD::cyan(), 0.4) : clear};
}

QColor HUDButtonStyle::bracketColor() const { return kind == Kind::primary ? HUD::cyanText() : HUD::cyan(); }

// Measures the title in capitals because paint() draws it so. A compact title 40.3 wide gives
// ceil(40.3 + 18) = 59 by 26; a symbol adds ceil(11.5 × 1.15) + 7 = 21 to the width.
QSizeF HUDButtonStyle::size(const QString &title, const QString &symbol) const
{
    qreal width = HUDDraw::textSize(title.toUpper(), font()).width();
    if (!symbol.isEmpty()) width += std::ceil(symbolSize * 1.15) + symbolSpacing;
    return {std::ceil(width + 2 * padding()), height()};
}

void HUDButtonStyle::paint(QPainter &painter, const QRectF &frame, const QString &title, const State &state,
                           const QString &symbol) const
{
    // A disabled button never shows hover, whatever the pointer does.
    const qreal hover = state.enabled ? std::clamp(state.hover, 0.0, 1.0) : 0.0;
    // Both ends are computed on each paint and mixed by hover, so the colours move with the spring
    // instead of switching.
    const Look rest = look(false), hovered = look(true);
    const QColor textColor = Blend::mix(rest.text, hovered.text, hover);
    const QColor background = Blend::mix(rest.background, hovered.background, hover);
    const QColor border = Blend::mix(rest.border, hovered.border, hover);

    painter.save();
    painter.setOpacity(painter.opacity() * (state.enabled ? 1.0 : disabledOpacity));
    const QPointF centre = frame.center();
    // A full press gives 0.97 and half a press 0.985. Reduced motion keeps the button at its full
    // size.
    const qreal pressScale = state.reducedMotion ? 1.0 : 1.0 - (1.0 - pressedScale) * state.press;
    // Moving the centre to the origin and back makes the scale act around the button's middle
    // instead of the widget's corner.
    painter.translate(centre);
    painter.scale(pressScale, pressScale);
    painter.translate(-centre);

    // The glow would reach 20 pixels with a blur of 10; the overhang stops it at 5, the room the
    // widget has around its frame.
    if (kind == Kind::primary && hover > 0)
        HUDDraw::glow(painter, frame, radius, HUD::at(HUD::cyan(), 0.45 * hover), 10, overhang);
    HUDDraw::fill(painter, frame, radius, background);
    HUDDraw::strokeInside(painter, frame, radius, 1, border);

    const QRectF content = frame.adjusted(padding(), 0, -padding(), 0);
    if (symbol.isEmpty()) {
        HUDDraw::text(painter, content, title.toUpper(), font(), textColor);
    } else {
        const qreal symbolBox = std::ceil(symbolSize * 1.15);
        const qreal titleWidth = HUDDraw::textSize(title.toUpper(), font()).width();
        // Symbol, gap and title are centred as one group. With a centre of 50, a symbol box of 14,
        // a gap of 7 and a title of 39, the group starts at 20, the symbol's centre is at 27 and
        // the title begins at 41.
        const qreal left = content.center().x() - (symbolBox + symbolSpacing + titleWidth) / 2;
        HUDSymbols::paint(painter, symbol, QPointF(left + symbolBox / 2, content.center().y()), symbolSize, textColor,
                          QFont::DemiBold);
        // Left-aligned, because the group is already centred. The spare pixel keeps the box a
        // little wider than the measured title, so rounding does not get it elided.
        HUDDraw::text(painter,
                      QRectF(left + symbolBox + symbolSpacing, content.top(), titleWidth + 1, content.height()),
                      title.toUpper(), font(), textColor, Qt::AlignLeft | Qt::AlignVCenter);
    }

    if (hover > 0) {
        // The brackets start at 1.12 of their size, pass 1.06 at half hover and end at 1.0. With
        // reduced motion they only fade in.
        const qreal scale = state.reducedMotion ? 1.0 : restingBracketScale - (restingBracketScale - 1.0) * hover;
        painter.save();
        // Multiplies the opacity already set instead of replacing it, so a fade the caller applied
        // still counts.
        painter.setOpacity(painter.opacity() * hover);
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        BracketCorners(bracketLength)
            .stroke(painter, frame.adjusted(-bracketOutset, -bracketOutset, bracketOutset, bracketOutset),
                    bracketColor(), bracketWidth);
        painter.restore();
    }
    painter.restore();
}

// Both springs are children of the widget and are deleted with it. They start at 0, the resting
// look.
HUDButtonBody::HUDButtonBody(const QString &title, HUDButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(style), m_hover(new SpringValue(0, this)), m_press(new SpringValue(0, this))
{
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    // The widget reaches past the button for the brackets; hover starts at the button's own edge.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    connect(m_hover, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_press, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    // pressed and released only restart the springs; the actual state is read back from isDown()
    // in followState().
    connect(this, &QAbstractButton::pressed, this, &HUDButtonBody::followState);
    connect(this, &QAbstractButton::released, this, &HUDButtonBody::followState);
}

// Hides QWidget::setStyle(QStyle *) for callers that hold a HUDButtonBody. The compact flag
// changes the size, so the layout has to be told as well as the painting.
void HUDButtonBody::setStyle(HUDButtonStyle style)
{
    m_style = style;
    updateGeometry();
    update();
}

void HUDButtonBody::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

// The visible button without its margin. sizeHint() adds the same overhang, so the two have to
// change together.
QRectF HUDButtonBody::frameRect() const
{
    const int m = HUDButtonStyle::overhang;
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

// size() already returns whole numbers, so the casts lose nothing: a button of 59 by 26 asks for
// 69 by 36.
QSize HUDButtonBody::sizeHint() const
{
    const QSizeF s = m_style.size(text(), m_symbol);
    return {int(s.width()) + 2 * HUDButtonStyle::overhang, int(s.height()) + 2 * HUDButtonStyle::overhang};
}

// Takes the targets from the current state instead of from the event that led here, so it can be
// called at any time and repeated calls agree.
void HUDButtonBody::followState()
{
    m_hover->animateTo(isHovered() ? 1 : 0);
    m_press->animateTo(isDown() ? 1 : 0);
}

void HUDButtonBody::paintEvent(QPaintEvent *)
{
    // setDown() and a release outside the button change the pressed state without a signal.
    if (m_press->target() != (isDown() ? 1 : 0) || m_hover->target() != (isHovered() ? 1 : 0)) followState();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_style.paint(painter, frameRect(), text(), {m_hover->value(), m_press->value(), isEnabled(), Motion::reduced()},
                  m_symbol);
}

// Mouse moves arrive in quick succession; returning on an unchanged flag keeps them from
// restarting the springs each time.
void HUDButtonBody::setHoverFlag(bool inside)
{
    if (inside == m_hoverFlag) return;
    m_hoverFlag = inside;
    followState();
}

void HUDButtonBody::enterEvent(QEnterEvent *event)
{
    // The pointer may enter through the margin, where the button does not count as hovered yet;
    // mouseMoveEvent() then sets the flag once the frame is reached.
    setHoverFlag(frameRect().contains(event->position()));
    QAbstractButton::enterEvent(event);
}

void HUDButtonBody::mouseMoveEvent(QMouseEvent *event)
{
    setHoverFlag(frameRect().contains(event->position()));
    QAbstractButton::mouseMoveEvent(event);
}

void HUDButtonBody::leaveEvent(QEvent *event)
{
    setHoverFlag(false);
    QAbstractButton::leaveEvent(event);
}

void HUDButtonBody::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Losing the enabled state drops the hover at once: a disabled button shows none of it.
        if (!isEnabled()) m_hover->jumpTo(0);
        // isHovered() includes isEnabled(), so the hover target is 0 while disabled. If the hover
        // flag is still set when the button is enabled again, this brings the hover back without a
        // mouse move.
        followState();
    }
    QAbstractButton::changeEvent(event);
}

// Leaves clicks in the margin out, so the area that can be clicked equals the area that hovers.
bool HUDButtonBody::hitButton(const QPoint &pos) const { return frameRect().contains(pos); }

} // namespace lumenframe

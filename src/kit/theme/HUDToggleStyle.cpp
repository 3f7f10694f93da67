/*
 * Draws a switch at a position between off and on, and builds the checkable row that shows it.
 * Both constructors end in init(), which lays out the label, the gap and an empty slot that only
 * reserves the switch's place. A toggle sends the spring towards 0 or 1, each change of its value
 * repaints the row, and paintEvent() draws the switch over the slot's area at that value.
 */
#include "theme/HUDToggleStyle.h"

#include "theme/Blend.h"
#include "theme/HUDDraw.h"
#include "theme/HUDLabel.h"
#include "theme/Motion.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

void HUDToggleStyle::paintSwitch(QPainter &painter, const QRectF &track, qreal on)
{
    const qreal t = std::clamp(on, 0.0, 1.0);
    HUDDraw::fill(painter, track, trackRadius, Blend::mix(HUD::sunken(), HUD::cyanSurface(), t));
    HUDDraw::strokeInside(painter, track, trackRadius, 1,
                          Blend::mix(HUD::at(HUD::borderStrong(), 0.7), HUD::at(HUD::cyan(), 0.7), t));
    // The knob slides with the spring's overshoot; the colours cross-fade within their range.
    const qreal travel = track.width() - 2 * knobInset - knobSize;
    // On a 34 wide track the travel is 34 - 6 - 12 = 16, so the knob's left edge runs from 3 to 19
    // inside the track. It uses `on`, not the clamped `t`: at 1.1 the edge reaches 20.6.
    const QRectF knob(track.left() + knobInset + travel * on, track.center().y() - knobSize / 2, knobSize, knobSize);
    if (t > 0)
        HUDDraw::glow(painter, knob, knobRadius, HUD::at(HUD::cyan(), 0.7 * t), glowRadius, knobInset + overhang);
    HUDDraw::fill(painter, knob, knobRadius, Blend::mix(HUD::textTertiary(), HUD::cyan(), t));
}

HUDToggleBody::HUDToggleBody(QWidget *label, bool on, QWidget *parent) : QAbstractButton(parent) { init(label, on); }

HUDToggleBody::HUDToggleBody(const QString &label, bool on, QWidget *parent) : QAbstractButton(parent)
{
    auto *text = new QLabel(label);
    text->setFont(HUD::mono(13, QFont::Medium));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, HUD::text());
    text->setPalette(palette);
    // Not painted, since paintEvent() draws only the switch; it gives the button a name for
    // assistive tools.
    setText(label);
    init(text, on);
}

void HUDToggleBody::init(QWidget *label, bool on)
{
    setCheckable(true);
    // Labels inside take their colours from the window roles, not from a button's.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    // Set before the toggled signal is connected, so the first state starts no animation. The
    // spring is created at its end value and the description is set by hand below for the same
    // reason.
    setChecked(on);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_on = new SpringValue(on ? 1 : 0, this);
    connect(m_on, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        m_on->animateTo(checked ? 1 : 0);
        setAccessibleDescription(checked ? QStringLiteral("On") : QStringLiteral("Off"));
    });
    setAccessibleDescription(on ? QStringLiteral("On") : QStringLiteral("Off"));

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, HUDToggleStyle::overhang, 0);
    m_layout->setSpacing(int(HUDToggleStyle::spacing));
    m_label = label;
    // A null label is accepted: the row then holds only the gap and the switch.
    if (label) {
        // The whole row is the button: clicks on the label reach it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget *child : label->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_layout->addWidget(label, 0, Qt::AlignVCenter);
        if (accessibleName().isEmpty()) setAccessibleName(label->accessibleName());
    }
    // Label, flexible space and switch sit 12 apart, the space itself at least 12 wide. The layout
    // spaces only the label and the switch, so the fixed spacing carries the flexible space's two sides.
    m_layout->addSpacing(int(HUDToggleStyle::minGap + HUDToggleStyle::spacing));
    // The gap is at least 12 + 24 = 36, and the stretch takes the width left over, which keeps the
    // switch at the trailing edge.
    m_layout->addStretch(1);
    m_switchSlot = new QWidget(this);
    m_switchSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The height is 18 + 2 * 3 = 24, so the glow has room above and below the track; the right
    // margin set on the layout gives it the same 3 at the side.
    m_switchSlot->setFixedSize(int(HUDToggleStyle::switchWidth),
                               int(HUDToggleStyle::switchHeight) + 2 * HUDToggleStyle::overhang);
    m_layout->addWidget(m_switchSlot, 0, Qt::AlignVCenter);
}

QRectF HUDToggleBody::switchRect() const
{
    const QRectF slot = m_switchSlot->geometry();
    // The track is centred in the slot: a slot from 5 to 29 has its centre at 17 and the track's
    // top at 8.
    return QRectF(slot.left(), std::round(slot.center().y() - HUDToggleStyle::switchHeight / 2),
                  HUDToggleStyle::switchWidth, HUDToggleStyle::switchHeight);
}

QSize HUDToggleBody::sizeHint() const { return m_layout->sizeHint(); }
QSize HUDToggleBody::minimumSizeHint() const { return m_layout->minimumSize(); }

void HUDToggleBody::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    HUDToggleStyle::paintSwitch(painter, switchRect(), m_on->value());
}

bool HUDToggleBody::hitButton(const QPoint &pos) const { return rect().contains(pos); }

} // namespace lumenframe

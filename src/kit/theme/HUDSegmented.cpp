#include "theme/HUDSegmented.h"

#include "theme/Blend.h"
#include "theme/HUDDraw.h"
#include "theme/Motion.h"
#include "theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {
QFont segmentFont() { return HUD::tracked(HUD::mono(10.5, QFont::DemiBold), 1.0); }
} // namespace

HUDSegmented::HUDSegmented(const QVariantList &options, const QVariant &selection, Title title, QWidget *parent)
    : QWidget(parent), m_options(options), m_selection(selection), m_title(std::move(title))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    for (int i = 0; i < m_options.size(); ++i) {
        auto *lit = new SpringValue(m_options[i] == m_selection ? 1 : 0, this);
        connect(lit, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
        m_lit.push_back(lit);
    }
}

void HUDSegmented::setSelection(const QVariant &selection)
{
    if (selection == m_selection && selection.isValid() == m_selection.isValid()) return;
    m_selection = selection;
    followSelection();
}

void HUDSegmented::followSelection()
{
    for (int i = 0; i < int(m_lit.size()); ++i)
        m_lit[i]->animateTo(m_options[i] == m_selection ? 1 : 0);
    update();
}

int HUDSegmented::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options[i] == m_selection) return i;
    }
    return -1;
}

qreal HUDSegmented::segmentWidth(int index) const
{
    const QString title = m_title ? m_title(m_options[index]).toUpper() : m_options[index].toString().toUpper();
    return std::max(minSegmentWidth, std::ceil(HUDDraw::textSize(title, segmentFont()).width()));
}

QRectF HUDSegmented::segmentRect(int index) const
{
    qreal x = 0;
    for (int i = 0; i < index; ++i)
        x += segmentWidth(i);
    return {x, (height() - segmentHeight) / 2, segmentWidth(index), segmentHeight};
}

QSize HUDSegmented::sizeHint() const
{
    qreal width = 0;
    for (int i = 0; i < m_options.size(); ++i)
        width += segmentWidth(i);
    return {int(width), int(segmentHeight)};
}

void HUDSegmented::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_options.isEmpty()) return;
    const QRectF row(0, (height() - segmentHeight) / 2, sizeHint().width(), segmentHeight);
    painter.setClipPath(HUDDraw::roundedRect(row, radius));
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF segment = segmentRect(i);
        const qreal lit = std::clamp(m_lit[i]->value(), 0.0, 1.0);
        painter.fillRect(segment, Blend::mix(HUD::at(HUD::sunken(), 0.6), HUD::cyanSurface(), lit));
        if (i > 0) painter.fillRect(QRectF(segment.left(), segment.top(), 1, segment.height()), HUD::borderSubtle());
        const QString title = m_title ? m_title(m_options[i]) : m_options[i].toString();
        HUDDraw::text(painter, segment, title.toUpper(), segmentFont(),
                      Blend::mix(HUD::textSecondary(), HUD::cyanText(), lit));
    }
    HUDDraw::strokeInside(painter, row, radius, 1, HUD::border());
}

void HUDSegmented::mousePressEvent(QMouseEvent *event)
{
    m_pressed = -1;
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < m_options.size(); ++i) {
        if (segmentRect(i).contains(event->position())) m_pressed = i;
    }
}

void HUDSegmented::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    if (event->button() != Qt::LeftButton || pressed < 0 || !segmentRect(pressed).contains(event->position())) return;
    const QVariant picked = m_options[pressed];
    const bool changed = !(picked == m_selection);
    m_selection = picked;
    followSelection();
    if (changed) emit selectionChanged(picked);
}

} // namespace lumenframe

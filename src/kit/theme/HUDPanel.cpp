#include "theme/HUDPanel.h"

#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace lumenframe {

HUDPanel::HUDPanel(QWidget *content, const QColor &bracketColor, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)),
      m_bracketColor(bracketColor.isValid() ? bracketColor : HUD::at(HUD::cyan(), 0.65))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout->setContentsMargins(overhang, overhang, overhang, overhang);
    m_layout->setSpacing(0);
    if (content) setContent(content);
}

void HUDPanel::setContent(QWidget *content)
{
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content) m_layout->addWidget(content);
}

void HUDPanel::setBracketColor(const QColor &color)
{
    m_bracketColor = color;
    update();
}

QRectF HUDPanel::frameRect() const { return QRectF(rect()).adjusted(overhang, overhang, -overhang, -overhang); }

void HUDPanel::paint(QPainter &painter, const QRectF &content, const QColor &bracketColor)
{
    HUDDraw::fill(painter, content, 0, HUD::at(HUD::raised(), 0.92));
    HUDDraw::strokeInside(painter, content, 0, 1, HUD::borderSubtle());
    BracketCorners(bracketLength)
        .stroke(painter, content.adjusted(-bracketOutset, -bracketOutset, bracketOutset, bracketOutset), bracketColor,
                bracketWidth);
}

void HUDPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, frameRect(), m_bracketColor);
}

} // namespace lumenframe

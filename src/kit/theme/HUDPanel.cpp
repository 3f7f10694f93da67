/*
 * Wraps a content widget in a plate, a border and corner brackets, drawn in two layers. The panel
 * paints the plate beneath its children, and a PanelFrame child as large as the panel paints the
 * border and brackets above the content. That order holds only while the frame is the topmost
 * child, so setContent and resizeEvent both raise it.
 */
#include "theme/HUDPanel.h"

#include "theme/Accessibility.h"
#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace lumenframe {

namespace {

// The border and the brackets, laid over the content: content that paints its own ground must not
// hide them. Clicks pass through to the content.
class PanelFrame : public QWidget {
public:
    explicit PanelFrame(HUDPanel *panel) : QWidget(panel), m_panel(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        Accessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The rectangle and colour are read from the panel at each paint, so there is no copy to
        // keep in step. The panel's coordinates fit here because the frame covers it from its
        // origin.
        HUDPanel::paintFrame(painter, m_panel->frameRect(), m_panel->bracketColor());
    }

private:
    HUDPanel *m_panel;
};

} // namespace

HUDPanel::HUDPanel(QWidget *content, const QColor &bracketColor, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_frame(new PanelFrame(this)),
      m_bracketColor(bracketColor.isValid() ? bracketColor : HUD::at(HUD::cyan(), 0.65))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // These margins put the content exactly on frameRect, which insets by the same overhang.
    m_layout->setContentsMargins(overhang, overhang, overhang, overhang);
    m_layout->setSpacing(0);
    if (content) setContent(content);
}

// The panel owns its content. The replaced widget is deleted once control is back in the event
// loop, so callers must let go of it; null leaves the panel empty.
void HUDPanel::setContent(QWidget *content)
{
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content) m_layout->addWidget(content);
    // A newly added child is stacked above its siblings and would cover the frame.
    m_frame->raise();
}

void HUDPanel::setBracketColor(const QColor &color)
{
    m_bracketColor = color;
    m_frame->update();
}

QRectF HUDPanel::frameRect() const { return QRectF(rect()).adjusted(overhang, overhang, -overhang, -overhang); }

void HUDPanel::paint(QPainter &painter, const QRectF &content, const QColor &bracketColor)
{
    paintPlate(painter, content);
    paintFrame(painter, content, bracketColor);
}

void HUDPanel::paintPlate(QPainter &painter, const QRectF &content)
{
    HUDDraw::fill(painter, content, 0, HUD::at(HUD::raised(), 0.92));
}

void HUDPanel::paintFrame(QPainter &painter, const QRectF &content, const QColor &bracketColor)
{
    HUDDraw::strokeInside(painter, content, 0, 1, HUD::borderSubtle());
    BracketCorners(bracketLength)
        .stroke(painter, content.adjusted(-bracketOutset, -bracketOutset, bracketOutset, bracketOutset), bracketColor,
                bracketWidth);
}

void HUDPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPlate(painter, frameRect());
}

void HUDPanel::resizeEvent(QResizeEvent *event)
{
    // The frame is not in the layout, so its geometry has to be set by hand.
    m_frame->setGeometry(rect());
    m_frame->raise();
    QWidget::resizeEvent(event);
}

} // namespace lumenframe

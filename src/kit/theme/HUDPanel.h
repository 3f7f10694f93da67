#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QPainter;
class QVBoxLayout;

namespace lumenframe {

// A framed panel around its content: a raised plate, a hairline border, and corner brackets that sit
// just outside the content. The panel adds no padding of its own; the widget is `overhang` larger
// than the content on every side, room for the brackets.
class HUDPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal bracketLength = 10;
    static constexpr qreal bracketWidth = 1.5;
    static constexpr qreal bracketOutset = 0.75;
    static constexpr int overhang = 2;

    explicit HUDPanel(QWidget *content = nullptr, const QColor &bracketColor = QColor(), QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    void setContent(QWidget *content);
    QColor bracketColor() const { return m_bracketColor; }
    void setBracketColor(const QColor &color);

    // The content's rectangle.
    QRectF frameRect() const;

    // Draws the plate, the border and the brackets of a panel whose content fills `content`.
    static void paint(QPainter &painter, const QRectF &content, const QColor &bracketColor);
    // The plate alone, and the border and brackets alone (drawn over the content).
    static void paintPlate(QPainter &painter, const QRectF &content);
    static void paintFrame(QPainter &painter, const QRectF &content, const QColor &bracketColor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *m_layout;
    QWidget *m_frame;
    QPointer<QWidget> m_content;
    QColor m_bracketColor;
};

} // namespace lumenframe

#pragma once

// The four L-shaped corner ticks of a rectangle, the emblem of the interface.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace lumenframe {

struct BracketCorners {
    qreal length = 0;

    explicit BracketCorners(qreal length) : length(length) {}

    // Four open two-segment polylines, clockwise from the top-left corner, each arm
    // min(length, width / 2, height / 2) long. A rectangle of negative size is read in its
    // standardized form; a negative or non-numeric length gives arms of zero.
    QPainterPath path(const QRectF &rect) const;
    // The arm length used for `rect`.
    qreal armLength(const QRectF &rect) const;

    // Strokes the path with butt caps and miter joins.
    void stroke(QPainter &painter, const QRectF &rect, const QColor &color, qreal lineWidth) const;
};

// Corner brackets laid over a view: stroked on the view's rectangle inset by `inset`. Lets the pointer
// through.
class BracketCornersView : public QWidget {
    Q_OBJECT
public:
    explicit BracketCornersView(qreal length, const QColor &color, qreal lineWidth, qreal inset = 0,
                                QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BracketCorners m_shape;
    QColor m_color;
    qreal m_lineWidth;
    qreal m_inset;
};

} // namespace lumenframe

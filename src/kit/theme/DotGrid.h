#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace lumenframe {

// A background of 1-pixel dots on a square grid. It fills the space it is given and lets the pointer
// through.
class DotGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal defaultSpacing = 16;

    explicit DotGrid(qreal spacing = defaultSpacing, const QColor &color = QColor(), QWidget *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    QColor color() const { return m_color; }

    // One 1 × 1 square at every (s/2 + i·s, s/2 + j·s) inside `size`. A spacing that is not a positive
    // number, or so small that the dots would run into the millions, gives an empty path.
    static QPainterPath path(const QSizeF &size, qreal spacing);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // One spacing square with its dot, at `ratio` device pixels a point; null when the square is not a
    // whole number of device pixels (the tiles would drift from the dots' places).
    QPixmap tile(qreal ratio);

    qreal m_spacing;
    QColor m_color;
    QPixmap m_tile;
};

} // namespace lumenframe

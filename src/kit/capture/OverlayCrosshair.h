#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace lumenframe {

// The overlay's crosshair: dashed lines across and down the whole view through the pointer's pixel,
// broken around it, and small brackets on it. Stroking dashes across a 4K display on every move would
// cost more than all else, so the dashes are copied from strips drawn once per pixel density.
class OverlayCrosshair {
public:
    // `centre` is the pointer's pixel centre in widget coordinates, in a view of `viewSize`; the brackets
    // only with `marks` (a repaint away from them leaves them out).
    void draw(QPainter &p, QPointF centre, QSizeF viewSize, bool marks = true);

private:
    const QImage &dashStrip(Qt::Orientation orientation, QSizeF viewSize, qreal dpr);

    QImage m_across;
    QImage m_down;
};

} // namespace lumenframe

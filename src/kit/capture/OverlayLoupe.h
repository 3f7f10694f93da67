#pragma once

#include "Annotation.h"
#include "ScreenGeometry.h"
#include "capture/OverlayGlow.h"

#include <QFont>
#include <QImage>
#include <QRectF>

class QPainter;

namespace lumenframe {

// The overlay's loupe: 15 × 15 pixels of the still around the pointer's pixel, each an 8-point cell,
// over a readout of that pixel's colour. Its frame, grid and brackets never change and are drawn once
// per pixel density, then copied.
class OverlayLoupe {
public:
    OverlayLoupe();

    // Where the loupe goes for the pointer at `pointer` in a view of `viewSize` (view coordinates,
    // bottom-left origin): right of and below the pointer, flipped to the other side near an edge.
    static Rect box(Point pointer, Size viewSize);
    // How far its shadow reaches outside the box.
    qreal reach() const { return m_shadow.reach(); }

    // `box` in widget coordinates; `pixels` is the still and `pixel` the pointer's pixel in it.
    void draw(QPainter &p, const QRectF &box, const QImage &pixels, ScreenGeometry::PixelPoint pixel,
              const RGBA &sampled);

private:
    const QImage &chrome(qreal dpr);

    QFont m_readout;
    qreal m_readoutHeight = 0;
    OverlayGlow m_shadow;
    QImage m_chrome;
};

} // namespace lumenframe

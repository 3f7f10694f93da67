/*
 * Holds the pointer position and the zoom, and emits a signal only when the value set differs.
 */
#include "editor/CursorReadout.h"

namespace lumenframe {

void CursorReadout::setPixel(const std::optional<Point> &pixel)
{
    if (pixel == m_pixel) return;
    m_pixel = pixel;
    emit pixelChanged();
}

void CursorReadout::setZoom(double zoom)
{
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    emit zoomChanged();
}

} // namespace lumenframe

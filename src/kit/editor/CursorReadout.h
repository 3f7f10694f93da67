#pragma once

#include "Geometry.h"

#include <QObject>

#include <optional>

namespace lumenframe {

// Where the pointer is over the image and how large the canvas shows it; the canvas writes both, the
// status bar shows them.
class CursorReadout : public QObject {
    Q_OBJECT
public:
    explicit CursorReadout(QObject *parent = nullptr) : QObject(parent) {}

    // In image pixels, fractional; none while the pointer is off the shown image or the canvas.
    const std::optional<Point> &pixel() const { return m_pixel; }
    void setPixel(const std::optional<Point> &pixel);

    // View points per image pixel times the capture's point scale: 1 shows the capture at its size in
    // points, and the canvas never shows it larger.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

signals:
    void pixelChanged();
    void zoomChanged();

private:
    std::optional<Point> m_pixel;
    double m_zoom = 1;
};

} // namespace lumenframe

#pragma once

#include "Annotation.h"
#include "Geometry.h"
#include "capture/OverlayMode.h"
#include "capture/WindowTarget.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace lumenframe {

// What one display's selection overlay knows, and how mouse input changes it: the pointer position the
// crosshair and loupe follow, the area being dragged out (Shift for a square, moved while Space is
// held), and the window under the pointer. It paints nothing and knows no widgets; the view feeds it
// positions and tells the controller what it reports.
//
// Coordinates are the view's own: points, origin at the bottom-left corner of the display, the bounds
// being the display's size. Pixel positions of the still have their origin at its top-left corner.
class SelectionOverlayState {
public:
    // What an input asks the view to tell its delegate.
    struct Report {
        bool pointerMoved = false;
        std::optional<Rect> selected;
        std::optional<WindowTarget> picked;
    };

    SelectionOverlayState(Size bounds, const QImage &frozen, OverlayMode mode, const QList<WindowTarget> &windows,
                          const QString &displayLabel);

    Size bounds() const { return m_bounds; }
    Rect boundsRect() const { return Rect(0, 0, m_bounds.width, m_bounds.height); }
    // The still in device pixels.
    const QImage &frozen() const { return m_frozen; }
    Size pixelSize() const { return {double(m_frozen.width()), double(m_frozen.height())}; }
    const QString &displayLabel() const { return m_displayLabel; }

    OverlayMode mode() const { return m_mode; }
    void setMode(OverlayMode mode) { m_mode = mode; }
    // Front to back.
    const QList<WindowTarget> &windows() const { return m_windows; }
    void setWindows(const QList<WindowTarget> &windows) { m_windows = windows; }

    // None while the pointer is on another display or has left this one.
    std::optional<Point> cursor() const { return m_cursor; }
    void setCursor(std::optional<Point> cursor) { m_cursor = cursor; }
    // Standardized and inside the bounds.
    std::optional<Rect> selection() const { return m_selection; }
    // The anchor of an area drag; set from mouse-down to mouse-up in area mode.
    std::optional<Point> dragStart() const { return m_dragStart; }
    bool isDragging() const { return m_dragStart.has_value(); }
    bool isRepositioning() const { return m_isRepositioning; }

    // Space held during a drag: dragging moves the selection instead of resizing it.
    void startRepositioning();
    void stopRepositioning();

    // The first target whose frame contains the pointer (the frontmost window under it).
    std::optional<WindowTarget> hoveredWindow() const;
    // The size in pixels of the still that `rect` covers, as "3024 × 1964".
    QString pixelSizeString(const Rect &rect) const;
    // One pixel of the still; Palette::void_ outside it.
    RGBA sampleColor(qint64 x, qint64 y) const;
    // Puts the state into that of an area drag without mouse events.
    void simulateSelection(std::optional<Rect> selection, std::optional<Point> cursor);

    Report pointerEntered(Point p);
    Report pointerMoved(Point p);
    void pointerExited();
    void mouseDown(Point p);
    // `p` may lie outside the display when the pointer crossed onto another one.
    void mouseDragged(Point p, bool shift);
    Report mouseUp();

private:
    struct Grab {
        Point pointer;
        Rect rect;
        Point start;
    };

    // Smaller selections are dropped on release.
    static constexpr double minimumSide = 3;

    Size m_bounds;
    QImage m_frozen;
    OverlayMode m_mode;
    QList<WindowTarget> m_windows;
    QString m_displayLabel;
    std::optional<Point> m_cursor;
    std::optional<Rect> m_selection;
    bool m_isRepositioning = false;
    std::optional<Point> m_dragStart;
    std::optional<Point> m_lastDragPoint;
    std::optional<Grab> m_grab;
};

} // namespace lumenframe

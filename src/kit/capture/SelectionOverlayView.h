#pragma once

#include "capture/OverlayCrosshair.h"
#include "capture/OverlayGlow.h"
#include "capture/OverlayHintBar.h"
#include "capture/OverlayLoupe.h"
#include "capture/SelectionOverlayState.h"

#include <QFont>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace lumenframe {

class SelectionOverlayDelegate;

// The selection overlay of one display: the veil over the frozen still with its hole, the rulers, the
// telemetry header, the selection with its chrome, the crosshair and the loupe, the highlighted window
// with its label and the key hints. It draws over the still its window paints beneath it, turns mouse
// input into the state machine's positions and tells its delegate what the state reports.
//
// A pointer move repaints only what moved: the regions of the elements before and after the change.
class SelectionOverlayView : public QWidget {
    Q_OBJECT
public:
    // `frozen` in device pixels; the view's size is the display's size in points.
    SelectionOverlayView(const QSize &size, const QImage &frozen, OverlayMode mode, const QList<WindowTarget> &windows,
                         const QString &displayLabel, QWidget *parent = nullptr);

    // Not owned; held until cleared.
    void setDelegate(SelectionOverlayDelegate *delegate) { m_delegate = delegate; }

    const SelectionOverlayState &state() const { return m_state; }

    OverlayMode mode() const { return m_state.mode(); }
    // Repaints, and changes the pointer's shape at once: a crosshair for areas, a hand for windows.
    void setMode(OverlayMode mode);
    void setCursorPosition(std::optional<Point> cursor);
    bool isDragging() const { return m_state.isDragging(); }
    void startRepositioning();
    void stopRepositioning();
    void simulateSelection(std::optional<Rect> selection, std::optional<Point> cursor);

    // Qt's widget coordinates (top-left origin) as the view's own (bottom-left origin, y up).
    Point viewPoint(const QPointF &widgetPoint) const;

    // Whether the veil covers the whole view (no hole in it), and that veil, drawn as a paint lays it:
    // the ground of the first frame, under the chrome.
    bool veilsEverything() const;
    void drawWholeVeil(QPainter &p) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A text on a plate.
    struct Chip {
        QString text;
        const QFont *font = nullptr;
        QRectF plate; // widget coordinates
    };
    // The faces of the chips, made once per view: looking a face up costs more than a repaint of the
    // chrome.
    struct Faces {
        QFont header, chip;
    };

    // The view's rectangle in widget coordinates.
    QRectF toWidget(const Rect &r) const;
    QPointF toWidget(Point p) const;

    // What the state machine changed, shown: repaints the elements' old and new places.
    void refresh();
    void report(const SelectionOverlayState::Report &report);
    void applyCursorShape();
    // The changing elements as painted: where each is and what it shows (a repaint is due when either
    // changes).
    struct Part {
        QRegion region;
        QString key;
        // The hole the element makes in the veil.
        QRect hole;
        // A frame drawn the same all along each edge between its corners (glow, outline, brackets at the
        // corners), `outside` around and `inside` within `frame`, and what the element draws besides.
        QRectF frame;
        qreal outside = 0, inside = 0;
        QRegion rest;
    };
    // The band from `inside` within the rectangle to `outside` around it.
    static QRegion ring(const QRectF &rect, qreal outside, qreal inside);
    // What changed between two places of a frame: its corners, and along an edge that stayed on its
    // line only the stretch it grew or shrank by.
    static QRegion frameChange(const Part &before, const Part &now);
    QList<Part> chromeParts() const;

    // Layout shared by the painting and the repaint regions; all in widget coordinates.
    Chip telemetryChip() const;
    Chip sizeChip(const Rect &integralSelection) const;
    Chip windowLabelChip(const WindowTarget &target, const Rect &visible) const;
    QRectF loupeBox(Point pointer) const;
    QRectF hintBar() const;
    OverlayHintBar::Set hintSet() const;
    // The pointer's pixel centre in view coordinates (the crosshair's centre).
    Point pixelCentre(Point pointer) const;
    std::optional<Rect> hole() const;

    // The still beneath the veil, under `r`.
    void drawStill(QPainter &p, const QRect &r) const;
    // Everything over the still, within `region`.
    // The chips of this frame, measured once per repaint.
    struct Chips {
        Chip header;
        std::optional<Chip> size;
        std::optional<Chip> label;
    };
    Chips chipsNow() const;
    void drawLayers(QPainter &p, const QRegion &region, const Chips &chips);
    void drawVeil(QPainter &p, const QRegion &region) const;
    void drawRulers(QPainter &p, const QRegion &region) const;
    void drawSelection(QPainter &p, const Rect &selection, const QRegion &region, const Chip &chip);
    void drawLoupe(QPainter &p, Point pointer);
    void drawWindowTarget(QPainter &p, const WindowTarget &target, const QRegion &region, const Chip &chip);
    void drawChip(QPainter &p, const Chip &chip, const QColor &textColor, const QColor &outline) const;
    // A cyan outline of a frame; its brackets, 2 wide, `outset` around the frame with arms `cap` long.
    struct Outline {
        QRectF rect;
        qreal alpha = 1;
        qreal width = 1;
    };
    struct Brackets {
        qreal outset = 0;
        qreal cap = 0;
    };
    // The frame of the selection and of the picked window: glow, outline, brackets.
    void drawFrame(QPainter &p, const QRectF &rect, OverlayGlow &glow, const QColor &glowColor, const Outline &outline,
                   const Brackets &brackets) const;

    Faces m_faces;
    SelectionOverlayState m_state;
    SelectionOverlayDelegate *m_delegate = nullptr;
    // The still as the loupe reads it.
    QImage m_pixels;
    // Where the changing elements were last painted.
    QList<Part> m_lastParts;
    OverlayGlow m_selectionGlow;
    OverlayGlow m_windowGlow;
    OverlayLoupe m_loupe;
    OverlayCrosshair m_crosshair;
    OverlayHintBar m_hintBar;
    // The rows of one piece of a small repaint: Qt keeps a fill or blend of up to 95 rows (one run of
    // pixels a row) on the painting thread; fewer rows would cost more in pieces than they save.
    static constexpr int stripeHeight = 90;
    // Set once the first frame is shown: the view paints the still itself from then on.
    bool m_paintsStill = false;
    // The thirds' outline and the selection it was made for.
    QPainterPath m_thirds;
    QRectF m_thirdsFor;
    // The telemetry plate's size for the header's text with its digits as zeros.
    mutable QString m_headerShape;
    mutable QSizeF m_headerSize;
};

} // namespace lumenframe

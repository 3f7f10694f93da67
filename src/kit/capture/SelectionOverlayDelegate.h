#pragma once

#include "Geometry.h"
#include "capture/WindowTarget.h"

namespace lumenframe {

class SelectionOverlayView;

// How an overlay view reports to the overlay controller. Selections and targets are in the view's own
// coordinates (points, origin at the bottom-left corner of its display).
class SelectionOverlayDelegate {
public:
    // The pointer entered or moved over `view`.
    virtual void overlayDidMovePointer(SelectionOverlayView *view) = 0;
    // An area drag ended with a selection of at least 3 x 3 points.
    virtual void overlayDidSelect(SelectionOverlayView *view, const Rect &selection) = 0;
    // A click in window mode landed on a target.
    virtual void overlayDidPick(SelectionOverlayView *view, const WindowTarget &target) = 0;

protected:
    ~SelectionOverlayDelegate() = default;
};

} // namespace lumenframe

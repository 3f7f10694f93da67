/*
 * Keeps the state of one display's selection overlay and turns pointer events into reports,
 * without drawing anything. In area mode a press sets the anchor, drags resize or move the
 * selection, and the release reports it or drops it. In window mode the events only track the
 * cursor, and the release reports the window under it. Points are in the view's coordinates; the
 * still is consulted for colours and pixel sizes.
 */
#include "capture/SelectionOverlayState.h"

#include "ScreenGeometry.h"

namespace lumenframe {

SelectionOverlayState::SelectionOverlayState(Size bounds, const QImage &frozen, OverlayMode mode,
                                             const QList<WindowTarget> &windows, const QString &displayLabel)
    : m_bounds(bounds), m_frozen(frozen), m_mode(mode), m_windows(windows), m_displayLabel(displayLabel)
{
}

// The old grab is dropped, and the next drag event records a new one from the state at that
// moment.
void SelectionOverlayState::startRepositioning()
{
    m_isRepositioning = true;
    m_grab.reset();
}

void SelectionOverlayState::stopRepositioning()
{
    m_isRepositioning = false;
    m_grab.reset();
}

std::optional<WindowTarget> SelectionOverlayState::hoveredWindow() const
{
    if (!m_cursor) return std::nullopt;
    // The first match wins, so where windows overlap the order of the list decides.
    for (const WindowTarget &target : m_windows) {
        if (target.frame.contains(*m_cursor)) return target;
    }
    return std::nullopt;
}

QString SelectionOverlayState::pixelSizeString(const Rect &rect) const
{
    const Rect px = ScreenGeometry::pixelRect(rect, m_bounds, pixelSize());
    return QStringLiteral("%1 × %2").arg(qint64(px.width())).arg(qint64(px.height()));
}

RGBA SelectionOverlayState::sampleColor(qint64 x, qint64 y) const
{
    // A point outside the still gets the background colour instead of an invalid read.
    if (x < 0 || y < 0 || x >= m_frozen.width() || y >= m_frozen.height()) return Palette::void_;
    const QColor c = m_frozen.pixelColor(int(x), int(y)).toRgb();
    // Straight colour of the pixel, as an opaque sRGB colour.
    return RGBA(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, 1);
}

void SelectionOverlayState::simulateSelection(std::optional<Rect> selection, std::optional<Point> cursor)
{
    m_selection = selection;
    // With y pointing up, (minX, maxY) is the top-left corner, as if the drag had begun there.
    m_dragStart = selection ? std::optional<Point>(Point{selection->minX(), selection->maxY()}) : std::nullopt;
    m_cursor = cursor;
}

SelectionOverlayState::Report SelectionOverlayState::pointerEntered(Point p) { return pointerMoved(p); }

SelectionOverlayState::Report SelectionOverlayState::pointerMoved(Point p)
{
    m_cursor = p;
    return Report{.pointerMoved = true};
}

void SelectionOverlayState::pointerExited()
{
    // During a drag the crosshair stays where the drag clamped it.
    if (!m_dragStart) m_cursor.reset();
}

void SelectionOverlayState::mouseDown(Point p)
{
    m_cursor = p;
    if (m_mode != OverlayMode::area) return;
    m_dragStart = p;
    m_lastDragPoint = p;
    m_selection.reset();
}

void SelectionOverlayState::mouseDragged(Point p, bool shift)
{
    const Rect bounds = boundsRect();
    m_cursor = ScreenGeometry::clamp(p, bounds);
    if (m_mode != OverlayMode::area || !m_dragStart) return;
    if (!m_isRepositioning) {
        // `selectionRect` gets the unclamped point along with the bounds; only the cursor is
        // clamped beforehand.
        m_selection = ScreenGeometry::selectionRect(*m_dragStart, p, bounds, shift);
    } else {
        // The grab starts from the previous drag point, so the movement of this first event counts
        // too. If nothing has been selected yet, an empty rectangle at the anchor stands in for
        // the selection.
        if (!m_grab) {
            m_grab = Grab{m_lastDragPoint.value_or(p), m_selection.value_or(Rect(m_dragStart->x, m_dragStart->y, 0, 0)),
                          *m_dragStart};
        }
        // Each step is measured from the grab, not from the step before, so nothing adds up. If
        // the pointer has gone 30 to the right but the bounds stop the rectangle after 20, the
        // anchor moves by 20 as well.
        const Rect moved = ScreenGeometry::move(m_grab->rect, p - m_grab->pointer, bounds);
        // The anchor travels as far as the rectangle really moved, so resizing resumes from it.
        m_dragStart = m_grab->start + (moved.origin - m_grab->rect.standardized().origin);
        // Without a selection only the anchor moves; an empty one is not created.
        if (m_selection) m_selection = moved;
    }
    m_lastDragPoint = p;
}

SelectionOverlayState::Report SelectionOverlayState::mouseUp()
{
    Report report;
    if (m_mode == OverlayMode::area) {
        // Both sides have to reach the minimum: a long but too thin drag is dropped like a plain
        // click. A reported selection stays in `m_selection`.
        if (m_selection && m_selection->width() >= minimumSide && m_selection->height() >= minimumSide)
            report.selected = m_selection;
        else
            m_selection.reset();
        // The drag ends in either case, and so does repositioning: the next drag resizes until
        // `startRepositioning` is called again.
        m_dragStart.reset();
        m_lastDragPoint.reset();
        m_grab.reset();
        m_isRepositioning = false;
        return report;
    }
    // The pick is empty when the cursor has left or no window lies under it.
    if (m_cursor) report.picked = hoveredWindow();
    return report;
}

} // namespace lumenframe

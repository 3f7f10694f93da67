/*
 * Turns mouse input on one display's overlay into state changes and, except on a mode switch,
 * repaints only the chrome those changes touch. The input handlers flip positions to y-up
 * coordinates, feed them to m_state, call refresh() and then pass any report to the delegate.
 * refresh() compares a new chromeParts() list with m_lastParts and hands Qt the difference, which
 * paintEvent() fills with the still and the layers over it. The layout methods serve both the
 * repaint regions and the painting, so a changed position or margin must reach both, or old pixels
 * stay on screen.
 */
#include "capture/SelectionOverlayView.h"

#include "Annotation.h"
#include "ScreenGeometry.h"
#include "capture/OverlayPaint.h"
#include "capture/SelectionOverlayDelegate.h"
#include "theme/HUDDraw.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace lumenframe {

using OverlayPaint::colour;

namespace {

// Whole scales drop the decimals and others keep one: 2.0 gives "2X", 1.5 gives "1.5X".
QString scaleText(double scale)
{
    if (scale == std::floor(scale)) return QStringLiteral("%1X").arg(qint64(scale));
    return QString::asprintf("%.1fX", scale);
}

} // namespace

SelectionOverlayView::SelectionOverlayView(const QSize &size, const QImage &frozen, OverlayMode mode,
                                           const QList<WindowTarget> &windows, const QString &displayLabel,
                                           QWidget *parent)
    : QWidget(parent), m_state(Size{double(size.width()), double(size.height())}, frozen, mode, windows, displayLabel),
      m_selectionGlow(OverlayGlow::Shape::outline, colour(Palette::cyan, 0.55), 14),
      m_windowGlow(OverlayGlow::Shape::outline, colour(Palette::cyan, 0.6), 16)
{
    // Chips keep a pointer to one of these fonts, so a Chip must not outlive the view.
    m_faces.header = OverlayPaint::chipFont(10.5);
    m_faces.chip = OverlayPaint::chipFont(11.5);
    resize(size);
    // Without tracking, Qt sends moves only while a button is held, and the crosshair and window
    // highlight would not follow a plain hover.
    setMouseTracking(true);
    // Keeps Qt from clearing the view before a paint, so the first frame can show the still
    // painted by the window beneath.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Painting and the loupe read this copy. A still already in one of the two 32-bit formats is
    // shared rather than converted; the state keeps the image as it was passed.
    m_pixels = frozen.format() == QImage::Format_RGB32 || frozen.format() == QImage::Format_ARGB32_Premultiplied
                   ? frozen
                   : frozen.convertToFormat(QImage::Format_RGB32);
    applyCursorShape();
}

// Flips y about the view's height: in a view 900 high, widget y 100 becomes 800.
Point SelectionOverlayView::viewPoint(const QPointF &widgetPoint) const
{
    return {widgetPoint.x(), height() - widgetPoint.y()};
}

// The top edge in widget coordinates comes from the rectangle's maxY: in a view 900 high, y from
// 100 to 300 becomes top 600, height 200.
QRectF SelectionOverlayView::toWidget(const Rect &r) const
{
    const Rect s = r.standardized();
    return QRectF(s.minX(), height() - s.maxY(), s.width(), s.height());
}

QPointF SelectionOverlayView::toWidget(Point p) const { return {p.x, height() - p.y}; }

void SelectionOverlayView::setMode(OverlayMode mode)
{
    m_state.setMode(mode);
    applyCursorShape();
    // The whole view is repainted below, so the new mode's parts become the baseline; otherwise
    // the next refresh() would compare against elements of the old mode.
    m_lastParts = chromeParts();
    update();
}

// Refreshes without reporting, so a caller that sets the position gets no delegate call back from
// it.
void SelectionOverlayView::setCursorPosition(std::optional<Point> cursor)
{
    m_state.setCursor(cursor);
    refresh();
}

void SelectionOverlayView::startRepositioning()
{
    m_state.startRepositioning();
    refresh();
}

void SelectionOverlayView::stopRepositioning()
{
    m_state.stopRepositioning();
    refresh();
}

void SelectionOverlayView::simulateSelection(std::optional<Rect> selection, std::optional<Point> cursor)
{
    m_state.simulateSelection(selection, cursor);
    refresh();
}

void SelectionOverlayView::applyCursorShape()
{
    // X applies a window's new cursor at once, without waiting for the pointer to move.
    setCursor(m_state.mode() == OverlayMode::area ? Qt::CrossCursor : Qt::PointingHandCursor);
}

// ---- Input

void SelectionOverlayView::enterEvent(QEnterEvent *event)
{
    // Makes the window under the pointer the active one, so key presses go to it.
    if (QWidget *w = window()) w->activateWindow();
    const SelectionOverlayState::Report r = m_state.pointerEntered(viewPoint(event->position()));
    refresh();
    // Reported last, so the delegate finds the state and m_lastParts already up to date if it
    // calls back into the view.
    report(r);
}

void SelectionOverlayView::leaveEvent(QEvent *)
{
    m_state.pointerExited();
    refresh();
}

void SelectionOverlayView::mouseMoveEvent(QMouseEvent *event)
{
    const Point p = viewPoint(event->position());
    // Qt keeps sending moves to the widget that took the press, so the position may lie outside
    // the view here. Drags are not reported; the result comes with the release.
    if (event->buttons() & Qt::LeftButton) {
        m_state.mouseDragged(p, event->modifiers() & Qt::ShiftModifier);
        refresh();
        return;
    }
    const SelectionOverlayState::Report r = m_state.pointerMoved(p);
    refresh();
    report(r);
}

void SelectionOverlayView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    m_state.mouseDown(viewPoint(event->position()));
    refresh();
}

void SelectionOverlayView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // The release position is not passed on: the selection stands as the last press or drag left
    // it.
    const SelectionOverlayState::Report r = m_state.mouseUp();
    refresh();
    report(r);
}

void SelectionOverlayView::report(const SelectionOverlayState::Report &r)
{
    if (!m_delegate) return;
    if (r.pointerMoved) m_delegate->overlayDidMovePointer(this);
    if (r.selected) m_delegate->overlayDidSelect(this, *r.selected);
    if (r.picked) m_delegate->overlayDidPick(this, *r.picked);
}

// ---- Layout

SelectionOverlayView::Chip SelectionOverlayView::telemetryChip() const
{
    const Size px = m_state.pixelSize();
    // Device pixels per point: a still 3024 wide on a view 1512 wide gives 2, shown as "@2X". A
    // view of zero width falls back to 1.
    const double scale = width() > 0 ? px.width / width() : 1;
    QStringList items{QStringLiteral("LUMENFRAME"),
                      m_state.mode() == OverlayMode::area ? QStringLiteral("AREA") : QStringLiteral("WINDOW"),
                      m_state.displayLabel(),
                      QStringLiteral("%1 × %2 @%3").arg(qint64(px.width)).arg(qint64(px.height)).arg(scaleText(scale))};
    if (const auto cursor = m_state.cursor()) {
        const auto pixel = ScreenGeometry::pixelPoint(*cursor, m_state.bounds(), px);
        items.append(QString::asprintf("X %04lld  Y %04lld", (long long)pixel.x, (long long)pixel.y));
    }
    Chip chip{items.join(QStringLiteral("  ·  ")), &m_faces.header, {}};
    // The face's digits are all as wide: the plate's size changes with the items, not the position.
    QString shape = chip.text;
    // "X 0123" and "X 0987" both become "X 0000", so moving the pointer reuses the measured size.
    // Text is measured again only when its shape changes, such as when the position item appears.
    for (QChar &ch : shape) {
        if (ch.isDigit()) ch = u'0';
    }
    if (shape != m_headerShape) {
        m_headerShape = shape;
        m_headerSize = HUDDraw::chipSize(shape, *chip.font);
    }
    // Placed directly in widget coordinates, from the top-left corner, unlike the other chips,
    // which are laid out y-up and then flipped.
    chip.plate = QRectF(QPointF(18, 22), m_headerSize);
    return chip;
}

SelectionOverlayView::Chip SelectionOverlayView::sizeChip(const Rect &r) const
{
    Chip chip{m_state.pixelSizeString(r) + QStringLiteral("  PX"), &m_faces.chip, {}};
    const QSizeF size = HUDDraw::chipSize(chip.text, *chip.font);
    // Sits 10 below the selection, right edges aligned. With a chip 24 high and minY 100, y is 66;
    // with minY 30 it would be -4, under the margin of 8, so the chip moves inside the selection
    // at 40.
    double y = r.minY() - size.height() - 10;
    if (y < 8) y = r.minY() + 10;
    // The left margin is applied last, so it wins when the chip is wider than the view.
    const double x = std::max(8.0, std::min(width() - size.width() - 8, r.maxX() - size.width()));
    chip.plate = toWidget(Rect(x, y, size.width(), size.height()));
    return chip;
}

SelectionOverlayView::Chip SelectionOverlayView::windowLabelChip(const WindowTarget &target, const Rect &r) const
{
    Chip chip{target.appName.toUpper() + QStringLiteral("  ·  ") + m_state.pixelSizeString(r) + QStringLiteral("  PX"),
              &m_faces.chip,
              {}};
    const QSizeF size = HUDDraw::chipSize(chip.text, *chip.font);
    double x = r.minX();
    double y = r.maxY() + 12;
    // The label goes above the window unless that brings it within 50 of the view's top. In a view
    // 900 high with a chip 24 high, maxY 800 ends at 836 and stays above; maxY 820 would end at
    // 856, past 850, so the label moves inside, to y 784.
    if (r.maxY() + 12 + size.height() > height() - 50) {
        x = r.minX() + 12;
        y = r.maxY() - size.height() - 12;
    }
    x = std::max(8.0, std::min(width() - size.width() - 8, x));
    chip.plate = toWidget(Rect(x, y, size.width(), size.height()));
    return chip;
}

QRectF SelectionOverlayView::loupeBox(Point p) const
{
    return toWidget(OverlayLoupe::box(p, Size{double(width()), double(height())}));
}

OverlayHintBar::Set SelectionOverlayView::hintSet() const
{
    if (m_state.mode() == OverlayMode::window) return OverlayHintBar::Set::window;
    return m_state.isDragging() ? OverlayHintBar::Set::dragging : OverlayHintBar::Set::area;
}

QRectF SelectionOverlayView::hintBar() const { return toWidget(m_hintBar.bar(hintSet(), width())); }

Point SelectionOverlayView::pixelCentre(Point pointer) const
{
    // The centre of the pixel the readouts name; a pointer on a pixel's edge is on that pixel.
    const Size px = m_state.pixelSize();
    const auto pixel = ScreenGeometry::pixelPoint(pointer, m_state.bounds(), px);
    const double sx = px.width > 0 ? width() / px.width : 1;
    const double sy = px.height > 0 ? height() / px.height : 1;
    // Rounds to the middle of a whole point so the hairlines stay sharp. With 3024 pixels over
    // 1512 points, pixels 100 and 101 scale to 50.25 and 50.75, and both give 50.5.
    const double x = std::floor((pixel.x + 0.5) * sx) + 0.5;
    const double yDown = std::floor((pixel.y + 0.5) * sy) + 0.5;
    return {x, height() - yDown};
}

// The part of the view left unveiled, not rounded to whole points. No value means the veil covers
// everything; a window's frame is cut to the display first, so one wholly outside it makes no
// hole.
std::optional<Rect> SelectionOverlayView::hole() const
{
    if (m_state.mode() == OverlayMode::area) {
        const auto s = m_state.selection();
        if (s && !s->isNull()) return s;
        return std::nullopt;
    }
    const auto hovered = m_state.hoveredWindow();
    if (!hovered) return std::nullopt;
    const Rect visible = hovered->frame.intersection(m_state.boundsRect());
    if (visible.isNull()) return std::nullopt;
    return visible;
}

QRegion SelectionOverlayView::ring(const QRectF &rect, qreal outside, qreal inside)
{
    QRegion region(rect.adjusted(-outside, -outside, outside, outside).toAlignedRect());
    const QRectF inner = rect.adjusted(inside, inside, -inside, -inside);
    // A rectangle too small to have an inside left over keeps its whole area in the region.
    if (inner.width() > 0 && inner.height() > 0) region -= inner.toRect();
    return region;
}

// Returns the same six entries in the same order, empty where an element is absent, because
// refresh() pairs old and new by index. The margins repeat those tested in drawLayers(),
// drawSelection() and drawWindowTarget(); a smaller one here would leave traces of an element that
// moved.
QList<SelectionOverlayView::Part> SelectionOverlayView::chromeParts() const
{
    auto grown = [](const QRectF &r, qreal margin) {
        return QRegion(r.adjusted(-margin, -margin, margin, margin).toAlignedRect());
    };
    QList<Part> parts;
    const Chip header = telemetryChip();
    // An element drawn as a whole: its region, what it shows and the hole it makes, if any.
    auto whole = [](QRegion region, QString key, QRect hole) {
        Part part;
        part.region = std::move(region);
        part.key = std::move(key);
        part.hole = hole;
        return part;
    };
    // The text is the key because the plate often keeps its place while the digits in it change.
    parts.append(whole(grown(header.plate, 2), header.text, {}));

    Part selection, crosshair, loupe, target, hintBarPart;
    if (m_state.mode() == OverlayMode::area) {
        if (const auto s = m_state.selection()) {
            const Rect r = s->integral();
            const QRectF w = toWidget(r);
            // The frame with its glow and brackets, the thirds and the size chip; the inside of the hole
            // is the still as it is and changes only where the hole grows or shrinks.
            const qreal outside = m_selectionGlow.reach() + 8, inside = m_selectionGlow.reach() + 2;
            QRegion rest;
            for (const double t : {1.0 / 3, 2.0 / 3}) {
                // Three points wide around a line one point wide: with minX 100 and width 200 the
                // first line is at 166.5, and the strip covers 165 to 167.
                rest += QRect(int(std::floor(r.minX() + r.width() * t)) - 1, int(w.top()), 3, int(w.height()));
                // Floored while still y-up and flipped afterwards, as the drawing does, so both
                // round to the same row.
                const double yUp = std::floor(r.minY() + r.height() * t) + 0.5;
                rest += QRect(int(w.left()), int(std::floor(height() - yUp)) - 1, int(w.width()), 3);
            }
            rest += grown(sizeChip(r).plate, 2);
            // The geometry is enough of a key, since the size chip's text follows from the same
            // rectangle. The hole comes from the unrounded selection, as the veil's does.
            selection = {ring(w, outside, inside) + rest,
                         QStringLiteral("%1 %2 %3 %4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height()),
                         toWidget(*s).toAlignedRect(),
                         w,
                         outside,
                         inside,
                         rest};
        }
        if (const auto cursor = m_state.cursor()) {
            const QPointF c = toWidget(pixelCentre(*cursor));
            const QString at = QStringLiteral("%1 %2").arg(c.x()).arg(c.y());
            // Two bands across the full view for the hairlines, plus the square of the marks at
            // their crossing.
            crosshair = whole(QRegion(0, int(std::floor(c.y())) - 2, width(), 4) +
                                  QRegion(int(std::floor(c.x())) - 2, 0, 4, height()) +
                                  grown(QRectF(c.x() - 9, c.y() - 9, 18, 18), 4),
                              at, {});
            loupe = whole(grown(loupeBox(*cursor), m_loupe.reach() + 8), at, {});
        }
    } else if (const auto hovered = m_state.hoveredWindow()) {
        const Rect r = hovered->frame.intersection(m_state.boundsRect()).integral();
        if (!r.isNull()) {
            const QRectF w = toWidget(r);
            target = whole(
                ring(w, m_windowGlow.reach() + 10, m_windowGlow.reach() + 2) +
                    grown(windowLabelChip(*hovered, r).plate, 2),
                QStringLiteral("%1 %2 %3 %4 %5").arg(hovered->id).arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height()),
                w.toAlignedRect());
        }
    }
    if (m_state.cursor()) {
        // Mode and dragging are what hintSet() chooses by, so the key changes whenever the hints
        // do.
        hintBarPart = whole(grown(hintBar(), 6),
                            QStringLiteral("%1 %2").arg(int(m_state.mode())).arg(m_state.isDragging()), {});
    }
    parts << selection << crosshair << loupe << target << hintBarPart;
    return parts;
}

QRegion SelectionOverlayView::frameChange(const Part &before, const Part &now)
{
    const qreal o = std::max(before.outside, now.outside);
    const qreal in = std::max(before.inside, now.inside);
    // Near its corners a frame is not the same along its edges (and a small one is all corners).
    const qreal least = 2 * (o + in);
    auto small = [least](const QRectF &r) { return r.width() <= least || r.height() <= least; };
    // With `o` 20 and `in` 14, a side of 68 or less counts as small. Both rings are then repainted
    // whole, as they are when the margins differ.
    if (before.outside != now.outside || before.inside != now.inside || small(before.frame) || small(now.frame))
        return ring(before.frame, before.outside, before.inside) + ring(now.frame, now.outside, now.inside);
    auto corners = [o](const QRectF &r) {
        QRegion region;
        for (const QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            region += QRectF(c.x() - o, c.y() - o, 2 * o, 2 * o).toAlignedRect();
        return region;
    };
    // Each edge's band, and the line it follows.
    struct Band {
        QRect rect;
        qreal line;
    };
    auto bands = [o, in](const QRectF &r) {
        return std::array<Band, 4>{
            Band{QRectF(r.left() - o, r.top() - o, r.width() + 2 * o, o + in).toAlignedRect(), r.top()},
            Band{QRectF(r.left() - o, r.bottom() - in, r.width() + 2 * o, o + in).toAlignedRect(), r.bottom()},
            Band{QRectF(r.left() - o, r.top() - o, o + in, r.height() + 2 * o).toAlignedRect(), r.left()},
            Band{QRectF(r.right() - in, r.top() - o, o + in, r.height() + 2 * o).toAlignedRect(), r.right()}};
    };
    QRegion change = corners(before.frame) + corners(now.frame);
    const auto was = bands(before.frame);
    const auto is = bands(now.frame);
    for (size_t e = 0; e < was.size(); ++e) {
        // Dragging the right edge from 300 to 340 leaves the top on its line, so only the 40
        // points its band gained are repainted. The right edge itself moved, so its old and new
        // bands are both repainted in full.
        if (was[e].line == is[e].line)
            change += QRegion(was[e].rect) ^ QRegion(is[e].rect);
        else
            change += QRegion(was[e].rect) + QRegion(is[e].rect);
    }
    return change;
}

void SelectionOverlayView::refresh()
{
    // Only what changed is painted again: at its old place and at its new one.
    const QList<Part> now = chromeParts();
    QRegion dirty;
    for (qsizetype i = 0; i < now.size(); ++i) {
        // Before the first refresh there is nothing to compare with, so an empty part stands in
        // and the element's whole region is repainted.
        const Part before = i < m_lastParts.size() ? m_lastParts[i] : Part();
        if (before.key == now[i].key && before.region == now[i].region) continue;
        // Only the selection part carries a frame. When it appears or disappears, one side has
        // none and the whole regions are used instead.
        if (!before.frame.isEmpty() && !now[i].frame.isEmpty())
            dirty += frameChange(before, now[i]) + before.rest + now[i].rest;
        else
            dirty += before.region + now[i].region;
        // Where the hole in the veil grew or shrank.
        dirty += QRegion(before.hole) ^ QRegion(now[i].hole);
    }
    // Can move on before the paint happens: Qt adds up pending update regions, so several
    // refreshes in a row lose none of the earlier ones.
    m_lastParts = now;
    if (!dirty.isEmpty()) update(dirty);
}

// ---- Drawing

void SelectionOverlayView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRegion region = event->region();
    // Measured once here because a small repaint calls drawLayers() for each piece.
    const Chips chips = chipsNow();
    if (!m_paintsStill) {
        // The first frame: the window beneath has painted the still; from now on this view paints it
        // itself, so a pointer move repaints one widget, not two.
        drawLayers(p, region, chips);
        m_paintsStill = true;
        // Tells Qt that the view now fills every pixel it is asked to paint, so nothing beneath
        // needs painting first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        return;
    }
    // Qt hands a fill or a blend over more than a few dozen rows to its thread pool and waits for it;
    // for the thin bands a pointer move changes, waking those threads costs more than the pixels. So a
    // small region is painted in short pieces, each on this thread, each clipped to one rectangle (a
    // clip of many rectangles costs Qt a pass over every row of the display to set up).
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    // Pieces meet on whole device pixels only at a whole pixel ratio.
    const qreal ratio = devicePixelRatioF();
    // More than a quarter of the view is painted in one go. A crosshair band 4 high on a view 1512
    // wide is 6048 points and goes in pieces; a ratio of 1.5 rules pieces out.
    if (area * 4 > qint64(width()) * height() || ratio != std::floor(ratio)) {
        // The still has to be renewed before the layers: they are translucent, and laid over their
        // own earlier result they would grow darker or brighter with each repaint.
        for (const QRect &r : region)
            drawStill(p, r);
        drawLayers(p, region, chips);
        return;
    }
    // In points: a piece's rows are counted in device pixels.
    const int rows = std::max(1, int(stripeHeight / ratio));
    for (const QRect &r : region) {
        // Pieces end on multiples of `rows`. At ratio 2 that is 45, so a rectangle covering rows
        // 50 to 100 becomes 50 to 89 and 90 to 100. QRect::bottom() is inclusive, hence the + 1.
        for (int top = r.top(); top <= r.bottom(); top = (top / rows + 1) * rows) {
            const QRect piece(r.left(), top, r.width(), std::min(r.bottom() + 1, (top / rows + 1) * rows) - top);
            // The layers draw past the piece, so without the clip the translucent ones would be
            // blended twice over its neighbours.
            p.setClipRect(piece);
            drawStill(p, piece);
            drawLayers(p, QRegion(piece), chips);
        }
    }
}

SelectionOverlayView::Chips SelectionOverlayView::chipsNow() const
{
    Chips chips{telemetryChip(), {}, {}};
    if (m_state.mode() == OverlayMode::area) {
        // Set whenever area mode has a selection; drawLayers() dereferences it on that same
        // condition without a check, so the two must stay in step.
        if (const auto s = m_state.selection()) chips.size = sizeChip(s->integral());
    } else if (const auto hovered = m_state.hoveredWindow()) {
        const Rect r = hovered->frame.intersection(m_state.boundsRect()).integral();
        if (!r.isNull()) chips.label = windowLabelChip(*hovered, r);
    }
    return chips;
}

} // namespace lumenframe

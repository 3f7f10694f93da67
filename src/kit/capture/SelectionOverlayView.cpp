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

// The veil's opacity over the still.
constexpr double veilAlpha = 0.58;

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
    m_faces.header = OverlayPaint::chipFont(10.5);
    m_faces.chip = OverlayPaint::chipFont(11.5);
    resize(size);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_pixels = frozen.format() == QImage::Format_RGB32 || frozen.format() == QImage::Format_ARGB32_Premultiplied
                   ? frozen
                   : frozen.convertToFormat(QImage::Format_RGB32);
    applyCursorShape();
}

Point SelectionOverlayView::viewPoint(const QPointF &widgetPoint) const
{
    return {widgetPoint.x(), height() - widgetPoint.y()};
}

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
    m_lastParts = chromeParts();
    update();
}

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
    if (QWidget *w = window()) w->activateWindow();
    const SelectionOverlayState::Report r = m_state.pointerEntered(viewPoint(event->position()));
    refresh();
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
    for (QChar &ch : shape) {
        if (ch.isDigit()) ch = u'0';
    }
    if (shape != m_headerShape) {
        m_headerShape = shape;
        m_headerSize = HUDDraw::chipSize(shape, *chip.font);
    }
    chip.plate = QRectF(QPointF(18, 22), m_headerSize);
    return chip;
}

SelectionOverlayView::Chip SelectionOverlayView::sizeChip(const Rect &r) const
{
    Chip chip{m_state.pixelSizeString(r) + QStringLiteral("  PX"), &m_faces.chip, {}};
    const QSizeF size = HUDDraw::chipSize(chip.text, *chip.font);
    double y = r.minY() - size.height() - 10;
    if (y < 8) y = r.minY() + 10;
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
    const double x = std::floor((pixel.x + 0.5) * sx) + 0.5;
    const double yDown = std::floor((pixel.y + 0.5) * sy) + 0.5;
    return {x, height() - yDown};
}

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
    if (inner.width() > 0 && inner.height() > 0) region -= inner.toRect();
    return region;
}

QList<SelectionOverlayView::Part> SelectionOverlayView::chromeParts() const
{
    auto grown = [](const QRectF &r, qreal margin) {
        return QRegion(r.adjusted(-margin, -margin, margin, margin).toAlignedRect());
    };
    QList<Part> parts;
    const Chip header = telemetryChip();
    parts.append({grown(header.plate, 2), header.text, {}});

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
                rest += QRect(int(std::floor(r.minX() + r.width() * t)) - 1, int(w.top()), 3, int(w.height()));
                const double yUp = std::floor(r.minY() + r.height() * t) + 0.5;
                rest += QRect(int(w.left()), int(std::floor(height() - yUp)) - 1, int(w.width()), 3);
            }
            rest += grown(sizeChip(r).plate, 2);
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
            crosshair = {QRegion(0, int(std::floor(c.y())) - 2, width(), 4) +
                             QRegion(int(std::floor(c.x())) - 2, 0, 4, height()) +
                             grown(QRectF(c.x() - 9, c.y() - 9, 18, 18), 4),
                         at,
                         {}};
            loupe = {grown(loupeBox(*cursor), m_loupe.reach() + 8), at, {}};
        }
    } else if (const auto hovered = m_state.hoveredWindow()) {
        const Rect r = hovered->frame.intersection(m_state.boundsRect()).integral();
        if (!r.isNull()) {
            const QRectF w = toWidget(r);
            target = {
                ring(w, m_windowGlow.reach() + 10, m_windowGlow.reach() + 2) +
                    grown(windowLabelChip(*hovered, r).plate, 2),
                QStringLiteral("%1 %2 %3 %4 %5").arg(hovered->id).arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height()),
                w.toAlignedRect()};
        }
    }
    if (m_state.cursor()) {
        hintBarPart = {
            grown(hintBar(), 6), QStringLiteral("%1 %2").arg(int(m_state.mode())).arg(m_state.isDragging()), {}};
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
        const Part before = i < m_lastParts.size() ? m_lastParts[i] : Part();
        if (before.key == now[i].key && before.region == now[i].region) continue;
        if (!before.frame.isEmpty() && !now[i].frame.isEmpty())
            dirty += frameChange(before, now[i]) + before.rest + now[i].rest;
        else
            dirty += before.region + now[i].region;
        // Where the hole in the veil grew or shrank.
        dirty += QRegion(before.hole) ^ QRegion(now[i].hole);
    }
    m_lastParts = now;
    if (!dirty.isEmpty()) update(dirty);
}

// ---- Drawing

void SelectionOverlayView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRegion region = event->region();
    const Chips chips = chipsNow();
    if (!m_paintsStill) {
        // The first frame: the window beneath has painted the still; from now on this view paints it
        // itself, so a pointer move repaints one widget, not two.
        drawLayers(p, region, chips);
        m_paintsStill = true;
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
    if (area * 4 > qint64(width()) * height() || ratio != std::floor(ratio)) {
        for (const QRect &r : region)
            drawStill(p, r);
        drawLayers(p, region, chips);
        return;
    }
    // In points: a piece's rows are counted in device pixels.
    const int rows = std::max(1, int(stripeHeight / ratio));
    for (const QRect &r : region) {
        for (int top = r.top(); top <= r.bottom(); top = (top / rows + 1) * rows) {
            const QRect piece(r.left(), top, r.width(), std::min(r.bottom() + 1, (top / rows + 1) * rows) - top);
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
        if (const auto s = m_state.selection()) chips.size = sizeChip(s->integral());
    } else if (const auto hovered = m_state.hoveredWindow()) {
        const Rect r = hovered->frame.intersection(m_state.boundsRect()).integral();
        if (!r.isNull()) chips.label = windowLabelChip(*hovered, r);
    }
    return chips;
}

void SelectionOverlayView::drawStill(QPainter &p, const QRect &r) const
{
    // As the window beneath draws it: its pixels scaled to the view's points.
    const double sx = double(m_pixels.width()) / width();
    const double sy = double(m_pixels.height()) / height();
    p.drawImage(QRectF(r), m_pixels, QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
}

void SelectionOverlayView::drawLayers(QPainter &p, const QRegion &region, const Chips &chips)
{
    drawVeil(p, region);
    drawRulers(p, region);
    // Elements away from the changed region are not drawn at all (text is the costly part).
    const QRect changed = region.boundingRect();
    auto near = [&region, &changed](const QRectF &r, qreal margin) {
        const QRect grown = r.adjusted(-margin, -margin, margin, margin).toAlignedRect();
        return changed.intersects(grown) && region.intersects(grown);
    };
    if (near(chips.header.plate, 2))
        drawChip(p, chips.header, colour(Palette::textSecondary), colour(Palette::cyan, 0.3));
    if (m_state.mode() == OverlayMode::window) {
        if (const auto hovered = m_state.hoveredWindow(); hovered && chips.label)
            drawWindowTarget(p, *hovered, region, *chips.label);
    } else {
        if (const auto s = m_state.selection()) drawSelection(p, *s, region, *chips.size);
        if (const auto cursor = m_state.cursor()) {
            const QPointF c = toWidget(pixelCentre(*cursor));
            const QRect across(0, int(std::floor(c.y())) - 2, width(), 4);
            const QRect down(int(std::floor(c.x())) - 2, 0, 4, height());
            const bool marks = near(QRectF(c.x() - 9, c.y() - 9, 18, 18), 4);
            if (marks || region.intersects(across) || region.intersects(down)) m_crosshair.draw(p, c, size(), marks);
            if (near(loupeBox(*cursor), m_loupe.reach() + 8)) drawLoupe(p, *cursor);
        }
    }
    if (m_state.cursor() && near(hintBar(), 6)) m_hintBar.draw(p, hintBar(), hintSet());
}

bool SelectionOverlayView::veilsEverything() const { return !hole(); }

void SelectionOverlayView::drawWholeVeil(QPainter &p) const { drawVeil(p, QRegion(rect())); }

void SelectionOverlayView::drawVeil(QPainter &p, const QRegion &region) const
{
    const QColor veil = colour(Palette::void_, veilAlpha);
    const QRectF all = rect();
    const std::optional<Rect> h = hole();
    // The bounds less the hole, as up to four rectangles, so the fill never touches the hole.
    QList<QRectF> parts;
    if (!h) {
        parts = {all};
    } else {
        const QRectF r = toWidget(*h).intersected(all);
        parts = {QRectF(all.left(), all.top(), all.width(), r.top() - all.top()),
                 QRectF(all.left(), r.bottom(), all.width(), all.bottom() - r.bottom()),
                 QRectF(all.left(), r.top(), r.left() - all.left(), r.height()),
                 QRectF(r.right(), r.top(), all.right() - r.right(), r.height())};
    }
    const QRect bounding = region.boundingRect();
    for (const QRectF &part : std::as_const(parts)) {
        if (part.width() <= 0 || part.height() <= 0) continue;
        if (!part.intersects(bounding)) continue;
        p.fillRect(part, veil);
    }
}

void SelectionOverlayView::drawRulers(QPainter &p, const QRegion &region) const
{
    const QRegion top = region & QRect(0, 0, width(), 10);
    const QRegion left = region & QRect(0, 0, 10, height());
    if (top.isEmpty() && left.isEmpty()) return;
    const QPen minorPen(colour(Palette::cyan, 0.22), 1, Qt::SolidLine, Qt::FlatCap);
    const QPen majorPen(colour(Palette::cyan, 0.5), 1, Qt::SolidLine, Qt::FlatCap);
    // Only the ticks in the changed parts of the ruler strips, each once (a region is split into
    // bands, and a tick drawn twice would be twice as bright).
    auto ticks = [](const QRegion &strip, bool across, int limit) {
        QList<int> offsets;
        for (const QRect &r : strip) {
            const int first = across ? r.left() : r.top();
            const int last = across ? r.right() : r.bottom();
            for (int o = std::max(0, first / 10 * 10); o <= limit && o <= last; o += 10) {
                if (!offsets.contains(o)) offsets.append(o);
            }
        }
        return offsets;
    };
    for (int x : ticks(top, true, width())) {
        const bool isMajor = x % 100 == 0;
        p.setPen(isMajor ? majorPen : minorPen);
        p.drawLine(QLineF(x + 0.5, 0, x + 0.5, isMajor ? 9 : 4));
    }
    for (int d : ticks(left, false, height())) {
        const bool isMajor = d % 100 == 0;
        p.setPen(isMajor ? majorPen : minorPen);
        p.drawLine(QLineF(0, d + 0.5, isMajor ? 9 : 4, d + 0.5));
    }
}

void SelectionOverlayView::drawChip(QPainter &p, const Chip &chip, const QColor &textColor, const QColor &outline) const
{
    OverlayPaint::drawChip(p, chip.plate, chip.text, *chip.font, textColor, outline);
}

void SelectionOverlayView::drawFrame(QPainter &p, const QRectF &rect, OverlayGlow &glow, const QColor &glowColor,
                                     const Outline &outline, const Brackets &brackets) const
{
    // The glow is the shadow of the rectangle stroked in its colour, drawn with it.
    glow.draw(p, rect);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(glowColor, 1));
    p.drawRect(rect);
    p.setPen(QPen(colour(Palette::cyan, outline.alpha), outline.width));
    p.drawRect(outline.rect);
    p.restore();
    OverlayPaint::drawBrackets(p, rect.adjusted(-brackets.outset, -brackets.outset, brackets.outset, brackets.outset),
                               brackets.cap, 2, colour(Palette::cyan));
}

void SelectionOverlayView::drawSelection(QPainter &p, const Rect &selection, const QRegion &region, const Chip &chip)
{
    const Rect r = selection.integral();
    const QRectF w = toWidget(r);
    if (region.intersects(ring(w, m_selectionGlow.reach() + 8, m_selectionGlow.reach() + 2)))
        drawFrame(p, w, m_selectionGlow, colour(Palette::cyan, 0.55), {w.adjusted(-0.5, -0.5, 0.5, 0.5), 0.95, 1},
                  {4, 14});

    // Thirds, on pixel centres.
    const double x1 = std::floor(r.minX() + r.width() / 3) + 0.5;
    const double x2 = std::floor(r.minX() + 2 * r.width() / 3) + 0.5;
    const double y1 = std::floor(r.minY() + r.height() / 3) + 0.5;
    const double y2 = std::floor(r.minY() + 2 * r.height() / 3) + 0.5;
    QRegion thirdsArea;
    for (double x : {x1, x2})
        thirdsArea += QRect(int(std::floor(x)) - 1, int(w.top()) - 1, 3, int(w.height()) + 2);
    for (double y : {y1, y2})
        thirdsArea += QRect(int(w.left()) - 1, int(std::floor(height() - y)) - 1, int(w.width()) + 2, 3);
    if (region.intersects(thirdsArea)) {
        // The outline is made once per selection: a repaint in stripes fills it once per stripe.
        if (m_thirdsFor != w) {
            QPainterPath thirds;
            for (double x : {x1, x2}) {
                thirds.moveTo(toWidget(Point{x, r.minY()}));
                thirds.lineTo(toWidget(Point{x, r.maxY()}));
            }
            for (double y : {y1, y2}) {
                thirds.moveTo(toWidget(Point{r.minX(), y}));
                thirds.lineTo(toWidget(Point{r.maxX(), y}));
            }
            // One fill of the lines' outline: a pen strokes each line on its own, so the four crossings
            // would be blended twice and show as brighter dots.
            QPainterPathStroker stroker;
            stroker.setWidth(1);
            m_thirds = stroker.createStroke(thirds);
            m_thirds.setFillRule(Qt::WindingFill);
            m_thirdsFor = w;
        }
        p.fillPath(m_thirds, colour(Palette::cyan, 0.14));
    }

    if (region.intersects(chip.plate.adjusted(-2, -2, 2, 2).toAlignedRect()))
        drawChip(p, chip, colour(Palette::cyanText), colour(Palette::cyan, 0.6));
}

void SelectionOverlayView::drawLoupe(QPainter &p, Point pointer)
{
    const auto pixel = ScreenGeometry::pixelPoint(pointer, m_state.bounds(), m_state.pixelSize());
    m_loupe.draw(p, loupeBox(pointer), m_pixels, pixel, m_state.sampleColor(pixel.x, pixel.y));
}

void SelectionOverlayView::drawWindowTarget(QPainter &p, const WindowTarget &target, const QRegion &region,
                                            const Chip &chip)
{
    const Rect r = target.frame.intersection(m_state.boundsRect()).integral();
    if (r.isNull()) return;
    const QRectF w = toWidget(r);
    if (region.intersects(w.toAlignedRect())) p.fillRect(w, colour(Palette::cyan, 0.07));
    if (region.intersects(ring(w, m_windowGlow.reach() + 10, m_windowGlow.reach() + 2)))
        drawFrame(p, w, m_windowGlow, colour(Palette::cyan, 0.6), {w.adjusted(0.75, 0.75, -0.75, -0.75), 0.9, 1.5},
                  {6, 18});
    if (region.intersects(chip.plate.adjusted(-2, -2, 2, 2).toAlignedRect()))
        drawChip(p, chip, colour(Palette::cyanText), colour(Palette::cyan, 0.6));
}

} // namespace lumenframe

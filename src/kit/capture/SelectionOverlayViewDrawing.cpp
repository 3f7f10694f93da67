// The overlay's drawing: the still, the veil, the rulers, the selection and a picked window with their
// glows and chips, and the loupe. What is repainted when, and in which pieces, is the view's own file.

#include "capture/SelectionOverlayView.h"

#include "Annotation.h"
#include "ScreenGeometry.h"
#include "capture/OverlayPaint.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lumenframe {

using OverlayPaint::colour;

namespace {

// The veil's opacity over the still.
constexpr double veilAlpha = 0.58;

} // namespace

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

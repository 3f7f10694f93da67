#include "capture/SelectionOverlayView.h"

#include "Annotation.h"
#include "ScreenGeometry.h"
#include "capture/SelectionOverlayDelegate.h"
#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {

QColor colour(const RGBA &c, double alpha) { return c.withAlpha(alpha).color(); }
QColor colour(const RGBA &c) { return c.color(); }

// The veil's opacity over the still.
constexpr double veilAlpha = 0.58;
// The loupe: 15 x 15 still pixels, each an 8-point cell, over a 26-point colour readout.
constexpr int loupeCells = 15;
constexpr double loupeCell = 8;
constexpr double loupeSquare = loupeCells * loupeCell;
constexpr double loupeReadout = 26;
constexpr double loupeWidth = loupeSquare;
constexpr double loupeHeight = loupeSquare + loupeReadout;
// The loupe sits this far right of and below the pointer, and keeps this far inside the right edge.
constexpr double loupeGap = 26;
constexpr double edgeMargin = 8;

struct Hint {
    const char *key;
    const char *label;
};

QFont chipFont(qreal size) { return HUD::tracked(HUD::nsMono(size, QFont::DemiBold), 0.12 * size); }
QFont keyFont() { return HUD::tracked(HUD::nsMono(10.5, QFont::DemiBold), 0.63); }
QFont labelFont() { return HUD::tracked(HUD::nsMono(10, QFont::Medium), 1.4); }
QFont readoutFont() { return HUD::tracked(HUD::nsMono(10.5, QFont::DemiBold), 0.84); }

QList<Hint> hints(OverlayMode mode, bool dragging)
{
    if (mode == OverlayMode::window) return {{"CLICK", "CAPTURE WINDOW"}, {"SPACE", "AREA MODE"}, {"ESC", "CANCEL"}};
    if (!dragging) return {{"DRAG", "SELECT AREA"}, {"⇧", "SQUARE"}, {"SPACE", "WINDOW MODE"}, {"ESC", "CANCEL"}};
    return {{"⇧", "SQUARE"}, {"HOLD SPACE", "MOVE"}, {"ESC", "CANCEL"}};
}

// Text whose line box has its top-left corner at `topLeft` (widget coordinates).
void drawLine(QPainter &p, QPointF topLeft, const QString &text, const QFont &font, const QColor &color)
{
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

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
      m_windowGlow(OverlayGlow::Shape::outline, colour(Palette::cyan, 0.6), 16),
      m_loupeShadow(OverlayGlow::Shape::filled, colour(Palette::void_, 0.9), 18)
{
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
    m_lastChrome = QRegion();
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
    Chip chip{items.join(QStringLiteral("  ·  ")), 10.5, {}};
    const QSizeF size = HUDDraw::chipSize(chip.text, chip.size);
    chip.plate = QRectF(QPointF(18, 22), size);
    return chip;
}

SelectionOverlayView::Chip SelectionOverlayView::sizeChip(const Rect &r) const
{
    Chip chip{m_state.pixelSizeString(r) + QStringLiteral("  PX"), 11.5, {}};
    const QSizeF size = HUDDraw::chipSize(chip.text, chip.size);
    double y = r.minY() - size.height() - 10;
    if (y < 8) y = r.minY() + 10;
    const double x = std::max(8.0, std::min(width() - size.width() - 8, r.maxX() - size.width()));
    chip.plate = toWidget(Rect(x, y, size.width(), size.height()));
    return chip;
}

SelectionOverlayView::Chip SelectionOverlayView::windowLabelChip(const WindowTarget &target, const Rect &r) const
{
    Chip chip{target.appName.toUpper() + QStringLiteral("  ·  ") + m_state.pixelSizeString(r) + QStringLiteral("  PX"),
              11.5,
              {}};
    const QSizeF size = HUDDraw::chipSize(chip.text, chip.size);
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
    double x = p.x + loupeGap;
    if (x + loupeWidth > width() - edgeMargin) x = p.x - loupeWidth - loupeGap;
    double y = p.y - loupeGap - loupeHeight;
    if (y < edgeMargin) y = p.y + loupeGap;
    return toWidget(Rect(x, y, loupeWidth, loupeHeight));
}

QRectF SelectionOverlayView::hintBar() const
{
    const QFont key = keyFont();
    const QFont label = labelFont();
    double total = 14;
    for (const Hint &h : hints(m_state.mode(), m_state.isDragging())) {
        total += HUDDraw::textSize(QString::fromUtf8(h.key), key).width() + 12 + 8 +
                 HUDDraw::textSize(QString::fromUtf8(h.label), label).width() + 22;
    }
    return toWidget(Rect(std::floor((width() - total) / 2), 34, total, 36));
}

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

QRegion SelectionOverlayView::chromeRegion() const
{
    QRegion region;
    auto add = [&region](const QRectF &r, qreal margin) {
        region += r.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    };
    add(telemetryChip().plate, 2);
    if (m_state.mode() == OverlayMode::area) {
        if (const auto s = m_state.selection()) {
            const Rect r = s->integral();
            add(toWidget(r), m_selectionGlow.reach() + 8);
            add(sizeChip(r).plate, 2);
        }
        if (const auto cursor = m_state.cursor()) {
            const QPointF c = toWidget(pixelCentre(*cursor));
            region += QRect(0, int(std::floor(c.y())) - 2, width(), 4);
            region += QRect(int(std::floor(c.x())) - 2, 0, 4, height());
            add(QRectF(c.x() - 9, c.y() - 9, 18, 18), 4);
            add(loupeBox(*cursor), m_loupeShadow.reach() + 8);
        }
    } else if (const auto hovered = m_state.hoveredWindow()) {
        const Rect r = hovered->frame.intersection(m_state.boundsRect()).integral();
        if (!r.isNull()) {
            add(toWidget(r), m_windowGlow.reach() + 10);
            add(windowLabelChip(*hovered, r).plate, 2);
        }
    }
    if (m_state.cursor()) add(hintBar(), 6);
    return region;
}

void SelectionOverlayView::refresh()
{
    const QRegion now = chromeRegion();
    update(m_lastChrome + now);
    m_lastChrome = now;
}

// ---- Drawing

void SelectionOverlayView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRegion region = event->region();
    drawVeil(p, region);
    drawRulers(p, region);
    drawTelemetryHeader(p);
    if (m_state.mode() == OverlayMode::window) {
        if (const auto hovered = m_state.hoveredWindow()) drawWindowTarget(p, *hovered);
    } else {
        if (const auto s = m_state.selection()) drawSelection(p, *s);
        if (const auto cursor = m_state.cursor()) {
            drawCrosshair(p, *cursor);
            drawLoupe(p, *cursor);
        }
    }
    if (m_state.cursor()) drawHints(p);
}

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
    const QRect bounding = region.boundingRect();
    const bool top = bounding.top() < 10;
    const bool left = bounding.left() < 10;
    if (!top && !left) return;
    const QColor minor = colour(Palette::cyan, 0.22);
    const QColor major = colour(Palette::cyan, 0.5);
    const QPen minorPen(minor, 1, Qt::SolidLine, Qt::FlatCap);
    const QPen majorPen(major, 1, Qt::SolidLine, Qt::FlatCap);
    if (top) {
        for (int x = std::max(0, bounding.left() / 10 * 10 - 10); x <= width() && x <= bounding.right() + 10; x += 10) {
            const bool isMajor = x % 100 == 0;
            p.setPen(isMajor ? majorPen : minorPen);
            p.drawLine(QLineF(x + 0.5, 0, x + 0.5, isMajor ? 9 : 4));
        }
    }
    if (left) {
        for (int d = std::max(0, bounding.top() / 10 * 10 - 10); d <= height() && d <= bounding.bottom() + 10;
             d += 10) {
            const bool isMajor = d % 100 == 0;
            p.setPen(isMajor ? majorPen : minorPen);
            p.drawLine(QLineF(0, d + 0.5, isMajor ? 9 : 4, d + 0.5));
        }
    }
}

void SelectionOverlayView::drawChip(QPainter &p, const Chip &chip, const QColor &textColor, const QColor &outline) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour(Palette::void_, 0.88));
    p.drawPath(HUDDraw::roundedRect(chip.plate, 2));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(outline, 1));
    p.drawPath(HUDDraw::roundedRect(chip.plate.adjusted(0.5, 0.5, -0.5, -0.5), 2));
    const QFont font = chipFont(chip.size);
    const qreal textHeight = QFontMetricsF(font).height();
    drawLine(p, QPointF(chip.plate.left() + 7, chip.plate.top() + (chip.plate.height() - textHeight) / 2), chip.text,
             font, textColor);
    p.restore();
}

void SelectionOverlayView::drawBrackets(QPainter &p, const QRectF &r, qreal cap, qreal width, const QColor &color) const
{
    const qreal l = std::min({r.width() / 2, r.height() / 2, cap});
    QPainterPath path;
    auto arm = [&path](QPointF a, QPointF b, QPointF c) {
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
    };
    arm({r.left(), r.top() + l}, r.topLeft(), {r.left() + l, r.top()});
    arm({r.right() - l, r.top()}, r.topRight(), {r.right(), r.top() + l});
    arm({r.right(), r.bottom() - l}, r.bottomRight(), {r.right() - l, r.bottom()});
    arm({r.left() + l, r.bottom()}, r.bottomLeft(), {r.left(), r.bottom() - l});
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
    p.restore();
}

void SelectionOverlayView::drawTelemetryHeader(QPainter &p) const
{
    drawChip(p, telemetryChip(), colour(Palette::textSecondary), colour(Palette::cyan, 0.3));
}

void SelectionOverlayView::drawSelection(QPainter &p, const Rect &selection)
{
    const Rect r = selection.integral();
    const QRectF w = toWidget(r);
    const QColor glow = colour(Palette::cyan, 0.55);
    m_selectionGlow.draw(p, w);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(glow, 1));
    p.drawRect(w);
    p.setPen(QPen(colour(Palette::cyan, 0.95), 1));
    p.drawRect(w.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.restore();
    drawBrackets(p, w.adjusted(-4, -4, 4, 4), 14, 2, colour(Palette::cyan));

    // Thirds, on pixel centres.
    const double x1 = std::floor(r.minX() + r.width() / 3) + 0.5;
    const double x2 = std::floor(r.minX() + 2 * r.width() / 3) + 0.5;
    const double y1 = std::floor(r.minY() + r.height() / 3) + 0.5;
    const double y2 = std::floor(r.minY() + 2 * r.height() / 3) + 0.5;
    p.save();
    p.setPen(QPen(colour(Palette::cyan, 0.14), 1));
    QPainterPath thirds;
    for (double x : {x1, x2}) {
        thirds.moveTo(toWidget(Point{x, r.minY()}));
        thirds.lineTo(toWidget(Point{x, r.maxY()}));
    }
    for (double y : {y1, y2}) {
        thirds.moveTo(toWidget(Point{r.minX(), y}));
        thirds.lineTo(toWidget(Point{r.maxX(), y}));
    }
    p.drawPath(thirds);
    p.restore();

    drawChip(p, sizeChip(r), colour(Palette::cyanText), colour(Palette::cyan, 0.6));
}

void SelectionOverlayView::drawCrosshair(QPainter &p, Point pointer) const
{
    const QPointF c = toWidget(pixelCentre(pointer));
    p.save();
    QPen dashed(colour(Palette::cyan, 0.4), 1, Qt::CustomDashLine, Qt::FlatCap);
    dashed.setDashPattern({1, 3});
    p.setPen(dashed);
    // Each line starts its dash pattern afresh, as one path of separate segments would.
    p.drawLine(QLineF(0, c.y(), c.x() - 14, c.y()));
    p.drawLine(QLineF(c.x() + 14, c.y(), width(), c.y()));
    p.drawLine(QLineF(c.x(), height(), c.x(), c.y() + 14));
    p.drawLine(QLineF(c.x(), c.y() - 14, c.x(), 0));
    p.restore();
    drawBrackets(p, QRectF(c.x() - 9, c.y() - 9, 18, 18), 5, 1.5, colour(Palette::cyan));
}

void SelectionOverlayView::drawLoupe(QPainter &p, Point pointer)
{
    const QRectF box = loupeBox(pointer);
    // The magnified square is the box's upper part; the readout band is below it.
    const QRectF square(box.left(), box.top(), loupeSquare, loupeSquare);
    const Size px = m_state.pixelSize();
    const auto pixel = ScreenGeometry::pixelPoint(pointer, m_state.bounds(), px);

    m_loupeShadow.draw(p, box);
    p.fillRect(box, colour(Palette::void_));

    const QRect source = QRect(int(pixel.x) - 7, int(pixel.y) - 7, loupeCells, loupeCells).intersected(m_pixels.rect());
    if (!source.isEmpty()) {
        const QRectF target(square.left() + loupeCell * (source.left() - (pixel.x - 7)),
                            square.top() + loupeCell * (source.top() - (pixel.y - 7)), loupeCell * source.width(),
                            loupeCell * source.height());
        p.save();
        p.setClipRect(square, Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(target, m_pixels, source);
        p.restore();
    }

    p.save();
    p.setPen(QPen(colour(Palette::void_, 0.35), 0.5));
    QPainterPath grid;
    for (int i = 1; i < loupeCells; ++i) {
        grid.moveTo(square.left() + loupeCell * i, square.top());
        grid.lineTo(square.left() + loupeCell * i, square.bottom());
        grid.moveTo(square.left(), square.bottom() - loupeCell * i);
        grid.lineTo(square.right(), square.bottom() - loupeCell * i);
    }
    p.drawPath(grid);

    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour(Palette::cyan), 1.5));
    p.drawRect(QRectF(square.left() + 56, square.top() + 56, loupeCell, loupeCell).adjusted(-0.75, -0.75, 0.75, 0.75));

    p.setPen(QPen(colour(Palette::cyan, 0.45), 1));
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    p.drawLine(QLineF(box.left(), square.bottom() - 0.5, box.right(), square.bottom() - 0.5));
    p.restore();

    drawBrackets(p, box.adjusted(-4, -4, 4, 4), 9, 1.5, colour(Palette::cyan));

    const RGBA sampled = m_state.sampleColor(pixel.x, pixel.y);
    const QRectF swatch(box.left() + 8, box.bottom() - 8 - 10, 10, 10);
    p.fillRect(swatch, colour(sampled));
    p.save();
    p.setPen(QPen(colour(Palette::text, 0.5), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(swatch.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.restore();
    const QFont font = readoutFont();
    const qreal textHeight = QFontMetricsF(font).height();
    drawLine(p, QPointF(swatch.right() + 8, box.bottom() - loupeReadout + (loupeReadout - textHeight) / 2),
             sampled.hexString() + QStringLiteral("  sRGB"), font, colour(Palette::text));
}

void SelectionOverlayView::drawWindowTarget(QPainter &p, const WindowTarget &target)
{
    const Rect r = target.frame.intersection(m_state.boundsRect()).integral();
    if (r.isNull()) return;
    const QRectF w = toWidget(r);
    p.fillRect(w, colour(Palette::cyan, 0.07));
    const QColor glow = colour(Palette::cyan, 0.6);
    m_windowGlow.draw(p, w);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(glow, 1));
    p.drawRect(w);
    p.setPen(QPen(colour(Palette::cyan, 0.9), 1.5));
    p.drawRect(w.adjusted(0.75, 0.75, -0.75, -0.75));
    p.restore();
    drawBrackets(p, w.adjusted(-6, -6, 6, 6), 18, 2, colour(Palette::cyan));
    drawChip(p, windowLabelChip(target, r), colour(Palette::cyanText), colour(Palette::cyan, 0.6));
}

void SelectionOverlayView::drawHints(QPainter &p) const
{
    const QRectF bar = hintBar();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour(Palette::void_, 0.9));
    p.drawPath(HUDDraw::roundedRect(bar, 2));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour(Palette::border), 1));
    p.drawPath(HUDDraw::roundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 2));
    p.restore();
    drawBrackets(p, bar.adjusted(-3, -3, 3, 3), 7, 1.5, colour(Palette::cyan, 0.8));

    const QFont key = keyFont();
    const QFont label = labelFont();
    const qreal keyHeight = QFontMetricsF(key).height();
    const qreal labelHeight = QFontMetricsF(label).height();
    double x = bar.left() + 14;
    for (const Hint &h : hints(m_state.mode(), m_state.isDragging())) {
        const QString keyText = QString::fromUtf8(h.key);
        const QString labelText = QString::fromUtf8(h.label);
        const double keyWidth = HUDDraw::textSize(keyText, key).width();
        const QRectF cap(x, bar.center().y() - 10, keyWidth + 12, 20);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(Palette::sunken));
        p.drawPath(HUDDraw::roundedRect(cap, 2));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour(Palette::borderStrong), 1));
        p.drawPath(HUDDraw::roundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 2));
        p.restore();
        drawLine(p, QPointF(cap.left() + 6, cap.center().y() - keyHeight / 2), keyText, key, colour(Palette::text));
        const double labelX = cap.right() + 8;
        drawLine(p, QPointF(labelX, bar.center().y() - labelHeight / 2), labelText, label,
                 colour(Palette::textTertiary));
        x = labelX + HUDDraw::textSize(labelText, label).width() + 22;
    }
}

} // namespace lumenframe

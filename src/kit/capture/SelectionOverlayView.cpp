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
// Room around the loupe's box for its brackets in the cached drawing of its frame.
constexpr double loupeChromeMargin = 6;

QFont chipFont(qreal size) { return HUD::tracked(HUD::nsMono(size, QFont::DemiBold), 0.12 * size); }

struct HintText {
    const char *key;
    const char *label;
};

QList<HintText> hintTexts(int set)
{
    if (set == 0) return {{"CLICK", "CAPTURE WINDOW"}, {"SPACE", "AREA MODE"}, {"ESC", "CANCEL"}};
    if (set == 1) return {{"DRAG", "SELECT AREA"}, {"⇧", "SQUARE"}, {"SPACE", "WINDOW MODE"}, {"ESC", "CANCEL"}};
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
    m_faces.header = chipFont(10.5);
    m_faces.chip = chipFont(11.5);
    m_faces.key = HUD::tracked(HUD::nsMono(10.5, QFont::DemiBold), 0.63);
    m_faces.label = HUD::tracked(HUD::nsMono(10, QFont::Medium), 1.4);
    m_faces.readout = HUD::tracked(HUD::nsMono(10.5, QFont::DemiBold), 0.84);
    m_faces.keyHeight = QFontMetricsF(m_faces.key).height();
    m_faces.labelHeight = QFontMetricsF(m_faces.label).height();
    m_faces.readoutHeight = QFontMetricsF(m_faces.readout).height();
    for (int set = 0; set < 3; ++set) {
        for (const HintText &h : hintTexts(set)) {
            const QString key = QString::fromUtf8(h.key);
            const QString label = QString::fromUtf8(h.label);
            m_faces.hints[set].append({key, label, HUDDraw::textSize(key, m_faces.key).width(),
                                       HUDDraw::textSize(label, m_faces.label).width()});
        }
    }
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
    double x = p.x + loupeGap;
    if (x + loupeWidth > width() - edgeMargin) x = p.x - loupeWidth - loupeGap;
    double y = p.y - loupeGap - loupeHeight;
    if (y < edgeMargin) y = p.y + loupeGap;
    return toWidget(Rect(x, y, loupeWidth, loupeHeight));
}

const QList<SelectionOverlayView::Hint> &SelectionOverlayView::hints() const
{
    if (m_state.mode() == OverlayMode::window) return m_faces.hints[0];
    return m_faces.hints[m_state.isDragging() ? 2 : 1];
}

QRectF SelectionOverlayView::hintBar() const
{
    double total = 14;
    for (const Hint &h : hints())
        total += h.keyWidth + 12 + 8 + h.labelWidth + 22;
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
            QRegion region = ring(w, m_selectionGlow.reach() + 8, m_selectionGlow.reach() + 2);
            for (const double t : {1.0 / 3, 2.0 / 3}) {
                region += QRect(int(std::floor(r.minX() + r.width() * t)) - 1, int(w.top()), 3, int(w.height()));
                const double yUp = std::floor(r.minY() + r.height() * t) + 0.5;
                region += QRect(int(w.left()), int(std::floor(height() - yUp)) - 1, int(w.width()), 3);
            }
            selection = {region + grown(sizeChip(r).plate, 2),
                         QStringLiteral("%1 %2 %3 %4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height()),
                         toWidget(*s).toAlignedRect()};
        }
        if (const auto cursor = m_state.cursor()) {
            const QPointF c = toWidget(pixelCentre(*cursor));
            const QString at = QStringLiteral("%1 %2").arg(c.x()).arg(c.y());
            crosshair = {QRegion(0, int(std::floor(c.y())) - 2, width(), 4) +
                             QRegion(int(std::floor(c.x())) - 2, 0, 4, height()) +
                             grown(QRectF(c.x() - 9, c.y() - 9, 18, 18), 4),
                         at,
                         {}};
            loupe = {grown(loupeBox(*cursor), m_loupeShadow.reach() + 8), at, {}};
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

void SelectionOverlayView::refresh()
{
    // Only what changed is painted again: at its old place and at its new one.
    const QList<Part> now = chromeParts();
    QRegion dirty;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const Part before = i < m_lastParts.size() ? m_lastParts[i] : Part();
        if (before.key == now[i].key && before.region == now[i].region) continue;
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
    drawVeil(p, region);
    drawRulers(p, region);
    // Elements away from the changed region are not drawn at all (text is the costly part).
    const QRect changed = region.boundingRect();
    auto near = [&region, &changed](const QRectF &r, qreal margin) {
        const QRect grown = r.adjusted(-margin, -margin, margin, margin).toAlignedRect();
        return changed.intersects(grown) && region.intersects(grown);
    };
    if (near(telemetryChip().plate, 2)) drawTelemetryHeader(p);
    if (m_state.mode() == OverlayMode::window) {
        if (const auto hovered = m_state.hoveredWindow()) drawWindowTarget(p, *hovered);
    } else {
        if (const auto s = m_state.selection()) drawSelection(p, *s);
        if (const auto cursor = m_state.cursor()) {
            drawCrosshair(p, *cursor);
            if (near(loupeBox(*cursor), m_loupeShadow.reach() + 8)) drawLoupe(p, *cursor);
        }
    }
    if (m_state.cursor() && near(hintBar(), 6)) drawHints(p);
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
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour(Palette::void_, 0.88));
    p.drawPath(HUDDraw::roundedRect(chip.plate, 2));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(outline, 1));
    p.drawPath(HUDDraw::roundedRect(chip.plate.adjusted(0.5, 0.5, -0.5, -0.5), 2));
    const qreal textHeight = QFontMetricsF(*chip.font).height();
    drawLine(p, QPointF(chip.plate.left() + 7, chip.plate.top() + (chip.plate.height() - textHeight) / 2), chip.text,
             *chip.font, textColor);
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
    drawBrackets(p, rect.adjusted(-brackets.outset, -brackets.outset, brackets.outset, brackets.outset), brackets.cap,
                 2, colour(Palette::cyan));
}

void SelectionOverlayView::drawSelection(QPainter &p, const Rect &selection)
{
    const Rect r = selection.integral();
    const QRectF w = toWidget(r);
    drawFrame(p, w, m_selectionGlow, colour(Palette::cyan, 0.55), {w.adjusted(-0.5, -0.5, 0.5, 0.5), 0.95, 1}, {4, 14});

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

void SelectionOverlayView::drawCrosshair(QPainter &p, Point pointer)
{
    const QPointF c = toWidget(pixelCentre(pointer));
    // Each segment starts its dash pattern afresh, on whole pixels; the dashes are copied from a strip
    // drawn once, as stroking dashes across a 4K display on every move would cost more than all else.
    const qreal dpr = p.device()->devicePixelRatioF();
    const QImage &across = dashStrip(Qt::Horizontal, dpr);
    const QImage &down = dashStrip(Qt::Vertical, dpr);
    const qreal y = std::floor(c.y());
    const qreal x = std::floor(c.x());
    // A segment drawn from its end (the view's y axis points up) has its first dash at that end.
    auto phase = [](qreal from, qreal to, bool fromEnd) {
        return fromEnd ? qreal((4 - (qint64(to - from - 1) % 4)) % 4) : 0.0;
    };
    auto horizontal = [&](qreal from, qreal to) {
        if (to > from) p.drawImage(QRectF(from, y, to - from, 1), across, QRectF(0, 0, (to - from) * dpr, dpr));
    };
    auto vertical = [&](qreal from, qreal to) {
        if (to <= from) return;
        const qreal offset = phase(from, to, true);
        p.drawImage(QRectF(x, from, 1, to - from), down, QRectF(0, offset * dpr, dpr, (to - from) * dpr));
    };
    horizontal(0, std::floor(c.x() - 14));
    horizontal(std::floor(c.x() + 14), width());
    vertical(std::floor(c.y() + 14), height());
    vertical(0, std::floor(c.y() - 14));
    drawBrackets(p, QRectF(c.x() - 9, c.y() - 9, 18, 18), 5, 1.5, colour(Palette::cyan));
}

const QImage &SelectionOverlayView::dashStrip(Qt::Orientation orientation, qreal dpr)
{
    QImage &strip = orientation == Qt::Horizontal ? m_dashAcross : m_dashDown;
    // Three more points than the view, for segments whose pattern starts at their far end.
    const QSizeF size = orientation == Qt::Horizontal ? QSizeF(width() + 4, 1) : QSizeF(1, height() + 4);
    if (!strip.isNull() && strip.devicePixelRatio() == dpr) return strip;
    strip = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(dpr);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    // One point on, three off, from the strip's start.
    const int length = int(orientation == Qt::Horizontal ? size.width() : size.height());
    for (int i = 0; i < length; i += 4) {
        p.fillRect(orientation == Qt::Horizontal ? QRectF(i, 0, 1, 1) : QRectF(0, i, 1, 1), colour(Palette::cyan, 0.4));
    }
    return strip;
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

    p.drawImage(box.topLeft() - QPointF(loupeChromeMargin, loupeChromeMargin),
                loupeChrome(p.device()->devicePixelRatioF()));

    const RGBA sampled = m_state.sampleColor(pixel.x, pixel.y);
    const QRectF swatch(box.left() + 8, box.bottom() - 8 - 10, 10, 10);
    p.fillRect(swatch, colour(sampled));
    p.save();
    p.setPen(QPen(colour(Palette::text, 0.5), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(swatch.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.restore();
    drawLine(p, QPointF(swatch.right() + 8, box.bottom() - loupeReadout + (loupeReadout - m_faces.readoutHeight) / 2),
             sampled.hexString() + QStringLiteral("  sRGB"), m_faces.readout, colour(Palette::text));
}

const QImage &SelectionOverlayView::loupeChrome(qreal dpr)
{
    if (!m_loupeChrome.isNull() && m_loupeChrome.devicePixelRatio() == dpr) return m_loupeChrome;
    // The grid, the centre cell, the frame and the brackets never change: drawn once, then copied.
    const QRectF box(loupeChromeMargin, loupeChromeMargin, loupeWidth, loupeHeight);
    const QRectF square(box.left(), box.top(), loupeSquare, loupeSquare);
    const QSizeF size(loupeWidth + 2 * loupeChromeMargin, loupeHeight + 2 * loupeChromeMargin);
    m_loupeChrome = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_loupeChrome.setDevicePixelRatio(dpr);
    m_loupeChrome.fill(Qt::transparent);
    QPainter p(&m_loupeChrome);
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
    drawBrackets(p, box.adjusted(-4, -4, 4, 4), 9, 1.5, colour(Palette::cyan));
    return m_loupeChrome;
}

void SelectionOverlayView::drawWindowTarget(QPainter &p, const WindowTarget &target)
{
    const Rect r = target.frame.intersection(m_state.boundsRect()).integral();
    if (r.isNull()) return;
    const QRectF w = toWidget(r);
    p.fillRect(w, colour(Palette::cyan, 0.07));
    drawFrame(p, w, m_windowGlow, colour(Palette::cyan, 0.6), {w.adjusted(0.75, 0.75, -0.75, -0.75), 0.9, 1.5},
              {6, 18});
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

    double x = bar.left() + 14;
    for (const Hint &h : hints()) {
        const QRectF cap(x, bar.center().y() - 10, h.keyWidth + 12, 20);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(Palette::sunken));
        p.drawPath(HUDDraw::roundedRect(cap, 2));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour(Palette::borderStrong), 1));
        p.drawPath(HUDDraw::roundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 2));
        p.restore();
        drawLine(p, QPointF(cap.left() + 6, cap.center().y() - m_faces.keyHeight / 2), h.key, m_faces.key,
                 colour(Palette::text));
        const double labelX = cap.right() + 8;
        drawLine(p, QPointF(labelX, bar.center().y() - m_faces.labelHeight / 2), h.label, m_faces.label,
                 colour(Palette::textTertiary));
        x = labelX + h.labelWidth + 22;
    }
}

} // namespace lumenframe

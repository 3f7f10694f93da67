/*
 * Draws a magnifier over a still, with a colour readout beneath it, and works out where its box
 * goes. `box` places it in bottom-left view coordinates, while `draw` works in widget coordinates,
 * where the top is the smaller y. `draw` layers from back to front: shadow, dark ground, enlarged
 * pixels, the cached chrome, then the readout. The chrome is made by `chrome` on first use and
 * again when the pixel ratio changes.
 */
#include "capture/OverlayLoupe.h"

#include "capture/OverlayPaint.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace lumenframe {

using OverlayPaint::colour;

namespace {

// An odd count gives the pointer's pixel a cell of its own in the middle, with 7 on either side;
// the 7s in `draw` and the 56 in `chrome` depend on it.
constexpr int cells = 15;
constexpr double cell = 8;
constexpr double square = cells * cell;
// The colour readout's band below the magnified square.
constexpr double readout = 26;
constexpr double width = square;
constexpr double height = square + readout;
// The loupe sits this far right of and below the pointer, and keeps this far inside the right edge.
constexpr double gap = 26;
constexpr double edgeMargin = 8;
// Room around the box for its brackets in the cached drawing of its frame.
constexpr double chromeMargin = 6;

} // namespace

OverlayLoupe::OverlayLoupe()
    : m_readout(HUD::tracked(HUD::nsMono(10.5, QFont::DemiBold), 0.84)), m_readoutHeight(HUDText::height(m_readout)),
      m_shadow(OverlayGlow::Shape::filled, colour(Palette::void_, 0.9), 18)
{
}

// The y axis points up, so a box below the pointer has its origin a gap and a full height lower.
// In a view 1000 wide, a pointer at x = 860 would put the right edge at 886 + 120 = 1006, past
// 992, so the box flips to x = 714. With the pointer at y = 150 the origin would be -22, under the
// margin of 8, so the box goes above, at 176.
Rect OverlayLoupe::box(Point p, Size viewSize)
{
    double x = p.x + gap;
    if (x + width > viewSize.width - edgeMargin) x = p.x - width - gap;
    double y = p.y - gap - height;
    if (y < edgeMargin) y = p.y + gap;
    return Rect(x, y, width, height);
}

void OverlayLoupe::draw(QPainter &p, const QRectF &box, const QImage &pixels, ScreenGeometry::PixelPoint pixel,
                        const RGBA &sampled)
{
    // The magnified square is the box's upper part; the readout band is below it.
    const QRectF magnified(box.left(), box.top(), square, square);

    m_shadow.draw(p, box);
    p.fillRect(box, colour(Palette::void_));

    // Near the still's edge only part of the 15 × 15 block exists; cells without a pixel keep the
    // dark ground.
    const QRect source = QRect(int(pixel.x) - 7, int(pixel.y) - 7, cells, cells).intersected(pixels.rect());
    if (!source.isEmpty()) {
        // The target shifts by the cells that were cut off, so the pointer's pixel stays in the
        // centre. With pixel.x = 3 the block would start at -4 and is cut to 0: the target starts
        // at 8 × 4 = 32, and pixel 3 lands at 32 + 24 = 56, the centre cell.
        const QRectF target(magnified.left() + cell * (source.left() - (pixel.x - 7)),
                            magnified.top() + cell * (source.top() - (pixel.y - 7)), cell * source.width(),
                            cell * source.height());
        p.save();
        p.setClipRect(magnified, Qt::IntersectClip);
        // Without smoothing each pixel stays a flat square instead of blurring into its
        // neighbours.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(target, pixels, source);
        p.restore();
    }

    // Drawn after the pixels so that the grid lies over them; the offset makes up for the margin
    // inside the cached image.
    p.drawImage(box.topLeft() - QPointF(chromeMargin, chromeMargin), chrome(p.device()->devicePixelRatioF()));

    const QRectF swatch(box.left() + 8, box.bottom() - 8 - 10, 10, 10);
    p.fillRect(swatch, colour(sampled));
    p.save();
    p.setPen(QPen(colour(Palette::text, 0.5), 1));
    p.setBrush(Qt::NoBrush);
    // Half a point outwards, the 1-wide outline surrounds the swatch without covering the sampled
    // colour.
    p.drawRect(swatch.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.restore();
    OverlayPaint::drawLine(p, QPointF(swatch.right() + 8, box.bottom() - readout + (readout - m_readoutHeight) / 2),
                           sampled.hexString() + QStringLiteral("  sRGB"), m_readout, colour(Palette::text));
}

const QImage &OverlayLoupe::chrome(qreal dpr)
{
    if (!m_chrome.isNull() && m_chrome.devicePixelRatio() == dpr) return m_chrome;
    // The grid, the centre cell, the frame and the brackets never change: drawn once, then copied.
    const QRectF box(chromeMargin, chromeMargin, width, height);
    const QRectF magnified(box.left(), box.top(), square, square);
    const QSizeF size(width + 2 * chromeMargin, height + 2 * chromeMargin);
    // The image is in device pixels: 132 × 158 points become 264 × 316 at a ratio of 2. With the
    // ratio set on it, the painter below still works in points.
    m_chrome = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_chrome.setDevicePixelRatio(dpr);
    m_chrome.fill(Qt::transparent);
    QPainter p(&m_chrome);
    p.setPen(QPen(colour(Palette::void_, 0.35), 0.5));
    QPainterPath grid;
    // Only the 14 inner boundaries in each direction; the frame and the separator line below mark
    // the outer edges.
    for (int i = 1; i < cells; ++i) {
        grid.moveTo(magnified.left() + cell * i, magnified.top());
        grid.lineTo(magnified.left() + cell * i, magnified.bottom());
        grid.moveTo(magnified.left(), magnified.bottom() - cell * i);
        grid.lineTo(magnified.right(), magnified.bottom() - cell * i);
    }
    p.drawPath(grid);

    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour(Palette::cyan), 1.5));
    // 56 is 7 cells of 8. The rectangle grows by half the pen's width, so the stroke runs around
    // the centre cell and leaves its colour visible.
    p.drawRect(QRectF(magnified.left() + 56, magnified.top() + 56, cell, cell).adjusted(-0.75, -0.75, 0.75, 0.75));

    p.setPen(QPen(colour(Palette::cyan, 0.45), 1));
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    p.drawLine(QLineF(box.left(), magnified.bottom() - 0.5, box.right(), magnified.bottom() - 0.5));
    // The brackets reach 4 plus half their width, 4.75 in all, outside the box, which has to stay
    // within `chromeMargin` or the image would cut them off.
    OverlayPaint::drawBrackets(p, box.adjusted(-4, -4, 4, 4), 9, 1.5, colour(Palette::cyan));
    return m_chrome;
}

} // namespace lumenframe

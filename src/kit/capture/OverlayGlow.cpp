/*
 * Draws a blurred rectangle by one of two routes, chosen by size. A rectangle large enough for
 * four whole corner slices is assembled from a prototype held in a table for the whole process; a
 * smaller one gets its own blurred image, cached in the object. Both images come from the same
 * steps: paint the shape as an alpha mask, box-blur it along rows and columns, then tint it. Sizes
 * are logical until multiplied by the device pixel ratio, and blurring works in device pixels.
 */
#include "capture/OverlayGlow.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumenframe {

namespace {

// One pass of a box blur of `radius` over the alpha bytes, along rows (step 1) or columns.
void boxPass(uchar *bits, int width, int height, qsizetype stride, int radius, bool rows)
{
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const qsizetype along = rows ? 1 : stride;
    const qsizetype across = rows ? stride : 1;
    // Results overwrite the source bytes, so each line is averaged from this untouched copy.
    std::vector<int> line(size_t(length) + 0);
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        uchar *p = bits + l * across;
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = p[i * along];
        // The sum starts as the window around pixel 0. Samples beyond the line count as zero, so
        // the glow fades towards the canvas edge.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Adding half the window rounds to nearest: with radius 1, the bytes 0, 0, 255 give
            // (255 + 1) / 3 = 85 in the middle.
            p[i * along] = uchar((sum + window / 2) / window);
            // Sliding the window drops one sample and takes in one, so the cost per pixel does not
            // grow with the radius.
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0) sum -= line[size_t(out)];
            if (in < length) sum += line[size_t(in)];
        }
    }
}

} // namespace

// The pad is three standard deviations (1.5 times the blur) plus a spare pixel: a blur of 10 gives
// 16.
OverlayGlow::OverlayGlow(Shape shape, const QColor &color, qreal blur)
    : m_shape(shape), m_color(color), m_blur(blur), m_pad(int(std::ceil(blur * 1.5)) + 1)
{
}

QImage OverlayGlow::blurred(Shape shape, const QColor &color, QSize size, const QRectF &at, qreal sigma)
{
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        if (shape == Shape::filled) {
            p.fillRect(at, Qt::black);
        } else {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(at);
        }
    }
    // Three box passes each way come close to a Gaussian of the same spread.
    const int radius = std::max(1, int(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2)));
    // A sigma of 5 gives radius 5, so each pass averages 11 pixels and the three together spread
    // 15 pixels outwards.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(mask.bits(), mask.width(), mask.height(), mask.bytesPerLine(), radius, true);
        boxPass(mask.bits(), mask.width(), mask.height(), mask.bytesPerLine(), radius, false);
    }
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(color);
    QPainter p(&out);
    // Keeps the flat colour but scales it by the mask's alpha, so a translucent colour stays
    // translucent.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
    return out;
}

const QImage &OverlayGlow::prototype(qreal dpr)
{
    // The returned reference points into this unlocked table: use it before another prototype is
    // inserted, and draw glows from one thread only.
    static QHash<QString, QImage> prototypes;
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(int(m_shape))
                            .arg(m_color.rgba(), 0, 16)
                            .arg(m_blur)
                            .arg(std::lround(dpr * 100));
    auto it = prototypes.constFind(key);
    if (it != prototypes.constEnd()) return *it;
    // The rectangle's sides are long enough that the middle of each lies beyond the blur of the
    // corners, so that middle row and column can be stretched.
    const int side = 4 * m_pad + 1;
    // With a pad of 16 the side is 65: the shape spans 16 to 49, and the one-pixel middle, 32 to
    // 33, lies between two corners of 32.
    const QSize px(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)));
    const QRectF shape(m_pad * dpr, m_pad * dpr, (2 * m_pad + 1) * dpr, (2 * m_pad + 1) * dpr);
    QImage image = blurred(m_shape, m_color, px, shape, m_blur / 2 * dpr);
    image.setDevicePixelRatio(dpr);
    return *prototypes.insert(key, image);
}

void OverlayGlow::draw(QPainter &painter, const QRectF &rect)
{
    if (rect.isEmpty() && m_shape == Shape::filled) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QRectF outer = rect.adjusted(-m_pad, -m_pad, m_pad, m_pad);
    const qreal corner = 2 * m_pad;
    // Each corner slice covers the pad outside and as much inside, so with a pad of 16 a side
    // under 32 would make the corners overlap.
    if (rect.width() < corner || rect.height() < corner) {
        // Only size and density matter here, so moving a small rectangle reuses its image.
        if (m_small.isNull() || m_smallSize != rect.size() || m_smallDpr != dpr) {
            const QSize px(int(std::ceil(outer.width() * dpr)), int(std::ceil(outer.height() * dpr)));
            m_small =
                blurred(m_shape, m_color, px, QRectF(m_pad * dpr, m_pad * dpr, rect.width() * dpr, rect.height() * dpr),
                        m_blur / 2 * dpr);
            m_small.setDevicePixelRatio(dpr);
            m_smallSize = rect.size();
            m_smallDpr = dpr;
        }
        painter.drawImage(outer.topLeft(), m_small);
        return;
    }
    const QImage &proto = prototype(dpr);
    // Source slices in device pixels of the prototype; its middle row and column are stretched.
    const qreal c = corner * dpr;
    // At ratio 2 and pad 16 the prototype is 130 pixels wide: corner 0 to 64, middle 64 to 66, far
    // corner 66 to 130.
    const qreal mid = (2 * m_pad) * dpr;
    const qreal full = proto.width();
    const qreal w = outer.width(), h = outer.height();
    const qreal xs[3] = {0, corner, w - corner};
    const qreal ws[3] = {corner, w - 2 * corner, corner};
    const qreal ys[3] = {0, corner, h - corner};
    const qreal hs[3] = {corner, h - 2 * corner, corner};
    const qreal sx[3] = {0, mid, full - c};
    const qreal sw[3] = {c, dpr, c};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // A side of exactly twice the pad leaves no middle to stretch.
            if (ws[col] <= 0 || hs[row] <= 0) continue;
            // The middle of a filled shape is flat; an outline's middle is empty.
            if (row == 1 && col == 1 && m_shape == Shape::outline) continue;
            // The prototype is square, so the same source offsets serve columns and rows.
            painter.drawImage(QRectF(outer.x() + xs[col], outer.y() + ys[row], ws[col], hs[row]), proto,
                              QRectF(sx[col], sx[row], sw[col], sw[row]));
        }
    }
}

} // namespace lumenframe

#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace lumenframe {

// The soft shadow of a rectangle's outline or of its filled shape (offset zero), as drawn around the
// selection, the picked window and the loupe. Blurring on every pointer move would cost more than the
// rest of a repaint, so the blur is made once per look: a large rectangle is drawn from nine slices of
// one blurred prototype (corners as they are, edges stretched), a small one from a blurred copy of its
// own size, kept for the next repaint. Prototypes are shared by every glow of the same look in the
// process, so a new overlay starts with them made.
class OverlayGlow {
public:
    enum class Shape { outline, filled };

    // `blur` as a shadow's blur radius: a Gaussian whose standard deviation is half of it.
    OverlayGlow(Shape shape, const QColor &color, qreal blur);

    // The glow of `rect` (logical coordinates of the painter's device; an outline is 1 wide, centred on
    // the rectangle's edges).
    void draw(QPainter &painter, const QRectF &rect);
    // How far the glow reaches outside the rectangle.
    qreal reach() const { return m_pad; }

    // A premultiplied image of `shape` drawn on a `size` canvas at `at`, blurred with `sigma` (device
    // pixels) in the glow's colour.
    static QImage blurred(Shape shape, const QColor &color, QSize size, const QRectF &at, qreal sigma);

private:
    const QImage &prototype(qreal dpr);

    Shape m_shape;
    QColor m_color;
    qreal m_blur;
    // Logical pixels of glow outside the rectangle.
    int m_pad;
    // The last small rectangle's glow, by its size.
    QImage m_small;
    QSizeF m_smallSize;
    qreal m_smallDpr = 0;
};

} // namespace lumenframe

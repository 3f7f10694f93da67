/*
 * Turns a widget into an opaque picture without showing it on screen, and supplies the colour
 * arithmetic and tolerant comparison with which tests judge its pixels.
 */
#include "Render.h"

#include "theme/Theme.h"

#include <QLayout>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace lumenframe::test {

QColor ground() { return HUD::void_(); }

QImage render(QWidget &widget, QSize size)
{
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    widget.resize(size.isValid() ? size : widget.sizeHint());
    // The first activation makes the size hint current; this one gives the children their places
    // within the new size before the grab.
    if (widget.layout()) widget.layout()->activate();
    const QPixmap pixmap = widget.grab();
    QImage image(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ground());
    QPainter painter(&image);
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    return image;
}

QColor over(const QColor &color, const QColor &below, qreal opacity)
{
    // This is the upper colour's share: alpha 0.5 at opacity 0.5 gives 0.25 and leaves 0.75 for
    // `below`, whose own alpha is not consulted.
    const qreal a = color.alphaF() * opacity;
    return QColor::fromRgbF(float(color.redF() * a + below.redF() * (1 - a)),
                            float(color.greenF() * a + below.greenF() * (1 - a)),
                            float(color.blueF() * a + below.blueF() * (1 - a)));
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor &c) { return c.name(QColor::HexRgb).toStdString(); }

QColor at(const QImage &image, int x, int y) { return QColor(image.pixel(x, y)); }

} // namespace lumenframe::test

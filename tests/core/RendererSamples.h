#pragma once

// Pictures and checks the renderer's tests share.

#include "Annotation.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace lumenframe::test {

// A small image in which every pixel differs from its neighbours, so a moved or scaled pixel shows.
inline QImage patterned(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    }
    return image;
}

inline QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

inline Annotation mark(AnnotationKind kind, RGBA color = Palette::danger, double width = 4)
{
    return Annotation(std::move(kind), color, width);
}

// Source-over of a straight-alpha colour onto an opaque background, one channel.
inline int over(double top, double alpha, int bottom)
{
    return int(std::lround(top * 255 * alpha + bottom * (1 - alpha)));
}

// The halo (void at alpha 0.45) on white where it covers that fraction of a pixel.
inline QColor haloOnWhite(double coverage)
{
    const double alpha = 0.45 * coverage;
    return QColor(over(Palette::void_.r, alpha, 255), over(Palette::void_.g, alpha, 255),
                  over(Palette::void_.b, alpha, 255));
}

inline void expectColorNear(QColor actual, QColor expected, int tolerance, const char *what)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << what;
}

} // namespace lumenframe::test

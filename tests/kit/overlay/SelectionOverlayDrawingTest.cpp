// The selection's chrome as drawn over a plain still.
#include "capture/SelectionOverlayView.h"

#include "TestEnv.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace lumenframe;

namespace {

// The view over a white still, rendered the way its window shows it.
QImage renderedOverWhite(SelectionOverlayView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view.render(&image);
    return image;
}

} // namespace

TEST(SelectionOverlayDrawing, ThirdsCrossingsAreBlendedOnceLikeTheLines)
{
    const QSize size(300, 200);
    QImage still(size, QImage::Format_RGB32);
    still.fill(Qt::white);
    SelectionOverlayView view(size, still, OverlayMode::area, {}, QStringLiteral("DISPLAY 1"));
    // In view points, y up.
    const Rect selection(30, 20, 240, 150);
    view.simulateSelection(selection, std::nullopt);
    const QImage image = renderedOverWhite(view);
    image.save(test::outputDir() + QStringLiteral("/overlay-selection-thirds.png"));

    // Pixel columns and rows of the thirds, in widget coordinates (top-left origin).
    const int x1 = int(std::floor(30 + 240.0 / 3)), x2 = int(std::floor(30 + 2 * 240.0 / 3));
    const int y1 = size.height() - 1 - int(std::floor(20 + 150.0 / 3));
    const int y2 = size.height() - 1 - int(std::floor(20 + 2 * 150.0 / 3));
    // Between the crossings, away from the frame's glow.
    const QRgb line = image.pixel(x1, (y1 + y2) / 2);
    ASSERT_NE(line, qRgb(255, 255, 255)) << "no thirds drawn";
    EXPECT_EQ(image.pixel((x1 + x2) / 2, y1), line);
    for (const int x : {x1, x2})
        for (const int y : {y1, y2})
            EXPECT_EQ(image.pixel(x, y), line)
                << "crossing at " << x << ", " << y << " is (" << qRed(image.pixel(x, y)) << ", "
                << qGreen(image.pixel(x, y)) << ", " << qBlue(image.pixel(x, y)) << ")";
    // Beside a line the still shows through untouched.
    EXPECT_EQ(image.pixel(x1 + 2, (y1 + y2) / 2), qRgb(255, 255, 255));
}

// The selection's chrome as drawn over a plain still.
#include "capture/SelectionOverlayView.h"

#include "TestEnv.h"
#include "capture/OverlayLoupe.h"
#include "theme/FontRegistry.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(SelectionOverlayDrawing, TheLoupesColourReadoutStaysInsideItsFrame)
{
    FontRegistry::registerBundledFonts();
    const RGBA sampled(0xA68E63);
    QImage still(60, 60, QImage::Format_RGB32);
    still.fill(sampled.color());
    QImage image(220, 220, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x05, 0x0a, 0x10));
    const QRectF box(40, 30, 120, 146);
    OverlayLoupe loupe;
    {
        QPainter p(&image);
        loupe.draw(p, box, still, ScreenGeometry::PixelPoint{30, 30}, sampled);
    }
    image.save(test::outputDir() + QStringLiteral("/overlay-loupe-readout.png"));
    ASSERT_EQ(sampled.hexString() + QStringLiteral("  sRGB"), QStringLiteral("#A68E63  sRGB"));
    // The readout is near-white; nothing of it lies on or past the frame's right edge.
    auto textLike = [](QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) > 110; };
    int inside = 0, past = 0;
    for (int y = int(box.bottom()) - 26; y < int(box.bottom()); ++y) {
        for (int x = int(box.left()) + 26; x < int(box.right()) - 1; ++x)
            inside += textLike(image.pixel(x, y));
        for (int x = int(box.right()) - 1; x < int(box.right()) + 3; ++x)
            past += textLike(image.pixel(x, y));
    }
    EXPECT_GT(inside, 40) << "no readout drawn";
    EXPECT_EQ(past, 0) << "the readout runs into or past the frame";
}

// The selection's chrome as drawn over a plain still.
#include "capture/SelectionOverlayView.h"

#include "TestEnv.h"
#include "capture/OverlayLoupe.h"
#include "theme/FontRegistry.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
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

TEST(SelectionOverlayDrawing, TheLoupeFlipsLeftWhereItWouldEndWithinEightPointsOfTheRightEdge)
{
    // A 1920 x 1080 point display; the loupe is 120 wide, 26 right of the pointer unless that leaves it
    // closer than 8 to the right edge.
    const Size display{1920, 1080};
    struct Case {
        double pointerX;
        double boxX;
    };
    const Case cases[] = {
        {1766, 1792},               // ends 8 from the edge: stays right
        {1767, 1621},               // would end 7 from it
        {1770, 1624}, {1774, 1628}, // would end on the edge
        {1850, 1704},               // would run past it
    };
    for (const Case &c : cases)
        EXPECT_EQ(OverlayLoupe::box(Point{c.pointerX, 500}, display).minX(), c.boxX) << "pointer at " << c.pointerX;
}

namespace {

// The view, keeping the region of each repaint.
class RecordingView : public SelectionOverlayView {
public:
    using SelectionOverlayView::SelectionOverlayView;
    QRegion lastRepaint;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        lastRepaint = event->region();
        SelectionOverlayView::paintEvent(event);
    }
};

// The region repainted when the selection goes from `from` to `to` (view points, y up).
QRegion repaintedBetween(const Rect &from, const Rect &to)
{
    const QSize size(1200, 800);
    QImage still(size, QImage::Format_RGB32);
    still.fill(Qt::gray);
    RecordingView view(size, still, OverlayMode::area, {}, QStringLiteral("DISPLAY 1"));
    view.simulateSelection(from, std::nullopt);
    view.show();
    QApplication::processEvents();
    view.lastRepaint = {};
    view.simulateSelection(to, std::nullopt);
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QApplication::processEvents();
    return view.lastRepaint;
}

} // namespace

TEST(SelectionOverlayDrawing, ADragRepaintsTheMovedEdgesAndCornersNotTheStillPartsOfTheOthers)
{
    // Widget coordinates (top-left origin) of the selection (100, 100, 600, 400): left 100, top 300,
    // right 700, bottom 700.
    struct Case {
        const char *what;
        Rect to;
        std::vector<QPoint> repainted, kept;
    };
    const std::vector<Case> cases{
        // The right edge moves 4 to the right: the top and bottom edges keep their lines.
        {"right edge out",
         Rect(100, 100, 604, 400),
         {{704, 500}, {700, 500}, {704, 300}, {690, 300}, {704, 700}},
         {{400, 300}, {400, 700}, {250, 300}, {100, 500}, {400, 500}}},
        // The top edge moves up 3 and the right one in 5: the bottom and left edges stay.
        {"top up, right in",
         Rect(100, 100, 595, 403),
         {{400, 297}, {400, 300}, {695, 500}, {700, 500}, {100, 297}},
         {{400, 700}, {100, 500}}},
        // The bottom edge moves down 2: its whole band is painted again.
        {"bottom down",
         Rect(100, 98, 600, 402),
         {{400, 702}, {400, 700}, {150, 700}},
         {{400, 300}, {100, 500}, {700, 500}}},
    };
    for (const Case &c : cases) {
        const QRegion region = repaintedBetween(Rect(100, 100, 600, 400), c.to);
        ASSERT_FALSE(region.isEmpty()) << c.what;
        for (const QPoint p : c.repainted)
            EXPECT_TRUE(region.contains(p)) << c.what << ": " << p.x() << ", " << p.y() << " not repainted";
        for (const QPoint p : c.kept)
            EXPECT_FALSE(region.contains(p)) << c.what << ": " << p.x() << ", " << p.y() << " repainted";
    }
}

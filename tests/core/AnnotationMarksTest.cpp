// The renderer's marks: arrows, highlights, pen strokes, rectangles, text and its fonts.
#include "AnnotationRenderer.h"
#include "RendererSamples.h"

#include "TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QFuture>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumenframe;
using namespace lumenframe::test;
namespace AR = AnnotationRenderer;

// ---- marks

TEST(Arrow, GeometryOfShaftAndHead)
{
    // An arrow needs more than half a pixel between its ends: 0.5 still gives nothing and 0.51
    // gives a path. The limit also catches coinciding ends, which have no direction to point the
    // head along.
    EXPECT_FALSE(AR::arrowPath({10, 10}, {10.5, 10}, 4));
    EXPECT_FALSE(AR::arrowPath({10, 10}, {10, 10}, 4));
    EXPECT_TRUE(AR::arrowPath({10, 10}, {10.51, 10}, 4));

    // At width 4 the head would like to be 4.2 × 4 = 16.8 long, more than the whole 10-pixel
    // arrow, so this case exercises the cap for short arrows.
    const std::optional<AR::ArrowPaths> short_ = AR::arrowPath({0, 0}, {10, 0}, 4);
    ASSERT_TRUE(short_);
    // h = min(8.5, max(12, 16.8)) = 8.5: the head spans x 1.5...10 and 8.5 across.
    const QRectF head = short_->head.boundingRect();
    EXPECT_NEAR(head.left(), 1.5, 1e-9);
    EXPECT_NEAR(head.right(), 10, 1e-9);
    EXPECT_NEAR(head.height(), 8.5, 1e-9);
    // The shaft stops 0.3 of the head length in front of the head's back edge, at x = 4.05,
    // instead of running on to the tip at x = 10.
    EXPECT_NEAR(short_->shaft.currentPosition().x(), 1.5 + 0.3 * 8.5, 1e-9);

    const std::optional<AR::ArrowPaths> longArrow = AR::arrowPath({0, 0}, {0, 100}, 2);
    ASSERT_TRUE(longArrow);
    // Here 4.2 × 2 is only 8.4, so the minimum of 12 wins. The arrow points down, so the height is
    // the head's length and the width its span.
    EXPECT_NEAR(longArrow->head.boundingRect().height(), 12, 1e-9) << "max(12, 4.2 w)";
    EXPECT_NEAR(longArrow->head.boundingRect().width(), 12, 1e-9);
    EXPECT_TRUE(longArrow->head.contains(QPointF(0, 99)));
    // The head reaches from y = 88 to 100, so y = 89 lies within its length. On the axis it is
    // still outside, because the back edge is cut inwards there.
    EXPECT_FALSE(longArrow->head.contains(QPointF(0, 89))) << "the notch at the back";
}

TEST(Arrow, DrawsHaloAndColour)
{
    const QImage base = filled(200, 100, Qt::white);
    const std::optional<QImage> out =
        AR::flatten(base, EditorState({mark(AnnotationKind::arrow({20, 50}, {180, 50}), Palette::green, 6)}));
    ASSERT_TRUE(out);
    // The width 6 stroke covers rows 47 to 52 in full. The head is 4.2 × 6 = 25.2 long and starts
    // near x = 154.8, so x = 80 probes the shaft alone and x = 175 the head.
    expectColorNear(out->pixelColor(80, 50), Palette::green.color(), 1, "shaft");
    expectColorNear(out->pixelColor(175, 50), Palette::green.color(), 1, "head");
    // The halo is 6 + 3.3 wide: just outside the coloured stroke it is void at alpha 0.45 on white,
    // and its outer edge at 50 + 4.65 covers 65 % of row 54.
    expectColorNear(out->pixelColor(80, 53), haloOnWhite(1), 3, "halo");
    expectColorNear(out->pixelColor(80, 54), haloOnWhite(0.65), 4, "the halo's outer edge");
    // The halo ends at 54.65, so row 55 must be exactly white; an exact comparison catches even a
    // faint fringe.
    EXPECT_EQ(out->pixelColor(80, 55), QColor(Qt::white)) << "just beyond the halo";
    expectColorNear(out->pixelColor(80, 60), QColor(Qt::white), 0, "beyond the halo");
    EXPECT_EQ(out->pixelColor(10, 50), QColor(Qt::white)) << "nothing behind the tail";
}

TEST(Marker, AlwaysDrawsAtAlpha042)
{
    const QImage base = filled(120, 60, Qt::white);
    // The expected colour uses 0.42 whatever alpha the mark's own colour has. Multiplying the two
    // would give 0.126 for the 0.3 case and fail.
    const QColor expected(over(Palette::danger.r, 0.42, 255), over(Palette::danger.g, 0.42, 255),
                          over(Palette::danger.b, 0.42, 255));
    for (double alpha : {1.0, 0.3}) {
        const Annotation m =
            mark(AnnotationKind::marker({{10, 30}, {60, 30}, {110, 30}}), Palette::danger.withAlpha(alpha), 4);
        const std::optional<QImage> out = AR::flatten(base, EditorState({m}));
        ASSERT_TRUE(out);
        expectColorNear(out->pixelColor(60, 30), expected, 1, "centre");
        // Width 4 paints a 20-wide band around y = 30, from 20 to 40, so row 39 is the last one
        // fully covered and row 45 is clear of it.
        expectColorNear(out->pixelColor(60, 39), expected, 1, "inside the 20-wide stroke");
        EXPECT_EQ(out->pixelColor(60, 45), QColor(Qt::white)) << "outside";
    }
}

// The whole stroke has to be composited as one shape. Painting its segments one after another
// would stack the alpha at the crossing to 1 − 0.58² ≈ 0.66 instead of 0.42.
TEST(Marker, SelfCrossingStrokeHasUniformAlpha)
{
    const QImage base = filled(100, 100, Qt::white);
    // The first and last segments share the midpoint (50, 50), and the middle one has its midpoint
    // at (90, 50). The smoothed path runs through midpoints, so both probes lie on the centre
    // line.
    const Annotation cross = mark(AnnotationKind::marker({{10, 10}, {90, 90}, {90, 10}, {10, 90}}), Palette::violet, 3);
    const std::optional<QImage> out = AR::flatten(base, EditorState({cross}));
    ASSERT_TRUE(out);
    // The reference is read from a place the stroke passes once, so the check depends on evenness
    // and not on the exact blended colour.
    const QColor single = out->pixelColor(90, 50);
    expectColorNear(out->pixelColor(50, 50), single, 1, "where the stroke crosses itself");
}

TEST(Pen, StrokesAndDots)
{
    const QImage base = filled(100, 100, Qt::black);
    const Annotation line = mark(AnnotationKind::pen({{10, 10}, {50, 10}, {90, 10}}), Palette::yellow, 4);
    // A single point has no segment to stroke, so it needs a case of its own: a filled disc whose
    // diameter is the line width. An empty stroke must pass through without drawing or failing.
    const Annotation dot = mark(AnnotationKind::pen({{50, 60}}), Palette::yellow, 10);
    const Annotation empty = mark(AnnotationKind::pen({}), Palette::yellow, 10);
    const std::optional<QImage> out = AR::flatten(base, EditorState({line, dot, empty}));
    ASSERT_TRUE(out);
    expectColorNear(out->pixelColor(50, 10), Palette::yellow.color(), 1, "stroke");
    expectColorNear(out->pixelColor(50, 60), Palette::yellow.color(), 1, "a single point is a round dot");
    // The pixel's centre is about 3.5 from the dot's centre at (50, 60), well inside radius 5,
    // while the one at x = 57 is about 7.5 away.
    expectColorNear(out->pixelColor(53, 60), Palette::yellow.color(), 1, "radius 5");
    EXPECT_EQ(out->pixelColor(57, 60), QColor(Qt::black));
    EXPECT_EQ(out->pixelColor(50, 30), QColor(Qt::black));
}

TEST(Pen, MarkerPathSmoothsThroughMidpoints)
{
    EXPECT_TRUE(AR::markerPath({}).isEmpty());
    // The path starts at the first point and ends exactly at the last one. The corner (10, 0) only
    // pulls the curve, which passes on through (10, 5), the midpoint of the second segment.
    const QPainterPath path = AR::markerPath({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_EQ(path.currentPosition(), QPointF(10, 10));
    // The point lies on the right edge of the bounds; QRectF counts its edges as inside.
    EXPECT_TRUE(path.boundingRect().contains(QPointF(10, 5)));
    // A Bézier curve never leaves the hull of its control points, so nothing may pass x = 10. The
    // small margin only allows for rounding.
    EXPECT_LT(path.boundingRect().right(), 10.0001) << "curves stay inside the control polygon";
}

TEST(Rectangle, OutlineWithHaloAndEmptyRectanglesSkipped)
{
    const QImage base = filled(100, 100, Qt::white);
    // The negative size runs back from (80, 80) to (20, 20), so the edges probed below are at 20.
    const Annotation box = mark(AnnotationKind::rectangle({80, 80, -60, -60}), Palette::cyan, 10);
    // One zero side still leaves a visible line, and only a rectangle with both sides zero is
    // skipped. Otherwise the 20-wide pen of the third mark could leave a blot at (50, 50), which
    // the unfilled box keeps white.
    const Annotation line = mark(AnnotationKind::rectangle({10, 95, 80, 0}), Palette::danger, 2);
    const Annotation nothing = mark(AnnotationKind::rectangle({50, 50, 0, 0}), Palette::danger, 20);
    const std::optional<QImage> out = AR::flatten(base, EditorState({box, line, nothing}));
    ASSERT_TRUE(out);
    expectColorNear(out->pixelColor(50, 20), Palette::cyan.color(), 1, "top edge");
    expectColorNear(out->pixelColor(20, 50), Palette::cyan.color(), 1, "left edge, negative size");
    EXPECT_EQ(out->pixelColor(50, 50), QColor(Qt::white)) << "not filled; the zero rectangle draws nothing";
    // The halo is 10 + 5.5 wide around the edge at y = 20: full outside the stroke (15 to 25), and
    // its outer edge at 12.25 covers 75 % of row 12.
    expectColorNear(out->pixelColor(50, 13), haloOnWhite(1), 3, "halo outside the stroke");
    expectColorNear(out->pixelColor(50, 12), haloOnWhite(0.75), 4, "the halo's outer edge");
    EXPECT_EQ(out->pixelColor(50, 11), QColor(Qt::white)) << "just beyond the halo";
    expectColorNear(out->pixelColor(50, 95), Palette::danger.color(), 40, "a zero-height rectangle is a line");
}

TEST(Text, PlateChoiceFollowsLuminance)
{
    // Mid grey differs clearly from both the white and the dark plate, so a wrong choice of plate
    // shows up for every swatch.
    const QColor grey(128, 128, 128);
    const QImage base = filled(200, 80, grey);
    for (const RGBA &swatch : Palette::swatches) {
        const Annotation label = mark(AnnotationKind::text({10, 10}, QStringLiteral("Hi"), 20), swatch, 4);
        const std::optional<QImage> out = AR::flatten(base, EditorState({label}));
        ASSERT_TRUE(out);
        // Of the eight swatches only the near-black one gets the white plate, at alpha 0.92. The
        // seven others get the dark plate at 0.84.
        const bool light = swatch == Palette::void_;
        const RGBA plate = light ? Palette::white : Palette::void_;
        const double alpha = light ? 0.92 : 0.84;
        // Inside the box, right of the text (box width = 9 + 24 = 33 at size 20), away from glyphs.
        const QColor expected(over(plate.r, alpha, 128), over(plate.g, alpha, 128), over(plate.b, alpha, 128));
        // The box runs from x = 10 to 43 and, at 37.6 high, from y = 10 to 47.6. The probe at (41,
        // 30) is therefore still on the plate, two pixels from its right edge.
        expectColorNear(out->pixelColor(10 + 31, 10 + 20), expected, 2, qPrintable(swatch.hexString()));
        // The accent bar in the text colour along the left edge.
        expectColorNear(out->pixelColor(11, 25), swatch.color(), 2, "accent bar");
    }
}

TEST(Text, DrawsGlyphsInTheTextColourOnEachLine)
{
    const QImage base = filled(300, 200, Qt::black);
    const Annotation label = mark(AnnotationKind::text({10, 10}, QStringLiteral("MMMM\nMMMM"), 40), Palette::yellow);
    const std::optional<QImage> out = AR::flatten(base, EditorState({label}));
    ASSERT_TRUE(out);
    // Counting starts at x = 30 to leave out the accent bar, which has the same yellow and would
    // make the padding row count above zero. The thresholds accept solid yellow and reject the
    // dark plate.
    const auto yellowPixelsInRow = [&](int y) {
        int count = 0;
        for (int x = 30; x < 10 + 18 + 96; ++x) {
            const QColor c = out->pixelColor(x, y);
            if (c.red() > 200 && c.green() > 180 && c.blue() < 120) ++count;
        }
        return count;
    };
    // Line i spans box top + 0.28 f + i × 1.32 f ... + 1.32 f: 21.2...74 and 74...126.8.
    EXPECT_GT(yellowPixelsInRow(48), 10) << "first line";
    EXPECT_GT(yellowPixelsInRow(100), 10) << "second line";
    EXPECT_EQ(yellowPixelsInRow(16), 0) << "top padding";
    EXPECT_EQ(yellowPixelsInRow(138), 0) << "bottom padding";
}

TEST(Text, TrailingLineFeedMakesThePlateOneLineTaller)
{
    const QImage base = filled(100, 100, Qt::black);
    // The plate is 9 + 6 = 15 wide in both images, so column 10 is covered whenever the row is,
    // and only the height decides the result.
    const std::optional<QImage> one =
        AR::flatten(base, EditorState({mark(AnnotationKind::text({0, 0}, QStringLiteral("a"), 10), Palette::cyan)}));
    const std::optional<QImage> two =
        AR::flatten(base, EditorState({mark(AnnotationKind::text({0, 0}, QStringLiteral("a\n"), 10), Palette::cyan)}));
    ASSERT_TRUE(one && two);
    // One line: 18.8 high; two lines: 32 high. Row 25 lies only inside the taller plate.
    EXPECT_EQ(one->pixelColor(10, 25), QColor(Qt::black));
    // The plate under cyan text is the dark one, which is not pure black, so it can be told from
    // the black base.
    EXPECT_NE(two->pixelColor(10, 25), QColor(Qt::black));
    EXPECT_EQ(two->pixelColor(10, 33), QColor(Qt::black));
}

// The estimated size of an empty text is one line high and 9 wide, not zero. Skipping the mark
// therefore has to depend on the text itself, or a bare plate would cover (5, 5).
TEST(Text, EmptyTextDrawsNothing)
{
    const QImage base = filled(50, 50, Qt::black);
    const std::optional<QImage> out =
        AR::flatten(base, EditorState({mark(AnnotationKind::text({0, 0}, QString(), 20), Palette::cyan)}));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelColor(5, 5), QColor(Qt::black));
}

TEST(Font, JetBrainsMonoFacesAreFound)
{
    EXPECT_EQ(AR::detail::postScriptName(AR::monoFont(20, true)), QStringLiteral("JetBrainsMono-Bold"));
    EXPECT_EQ(AR::detail::postScriptName(AR::monoFont(20, false)), QStringLiteral("JetBrainsMono-Regular"));
    QImage device(10, 10, AR::bitmapFormat);
    // The size estimate counts 0.6 em per character, so the real face must advance by the same
    // amount or text would drift out of its plate. Font and metrics get the same image, so both
    // work at its resolution.
    EXPECT_NEAR(QFontMetricsF(AR::monoFont(20, true, &device), &device).horizontalAdvance(QStringLiteral("MMMMM")),
                5 * 0.6 * 20, 0.1)
        << "advance 0.6 em at 20 pixels";
}

TEST(Font, MissingFaceFallsBackToTheFixedPitchFont)
{
    // No paint device is given, so the pixel size is turned into points at 96 dpi: 20 × 72 / 96 =
    // 15.
    const QFont fallback = AR::detail::fontForFamily(QStringLiteral("No Such Face Anywhere"), 20, true, nullptr);
    EXPECT_EQ(fallback.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_NEAR(fallback.pointSizeF(), 15, 1e-9) << "20 pixels at 96 dpi";
    EXPECT_FALSE(AR::detail::postScriptName(fallback).startsWith(QLatin1String("JetBrainsMono")));

    // Same box, plate and line positions with the fallback face.
    const QImage base = filled(200, 100, Qt::black);
    const AnnotationKind::Text text{{10, 10}, QStringLiteral("ab\ncd"), 20};
    // Both images start from the same pixels. QImage shares them until a painter writes to one,
    // which then gets its own copy.
    QImage withFallback = base.convertToFormat(AR::bitmapFormat);
    QImage withFace = withFallback;
    {
        // Each painter lives in its own block, so painting has ended before the pixels are
        // compared.
        QPainter p(&withFallback);
        AR::detail::drawText(text, Palette::green, p, fallback);
    }
    {
        QPainter p(&withFace);
        AR::detail::drawText(text, Palette::green, p, AR::monoFont(20, true));
    }
    // The box is 33 × 64 from (10, 10), so it ends at x = 43 and y = 74. The probes take the left
    // edge, the padding above and below the lines, and the column just right of the box. None
    // relies on glyph shapes, which differ between the faces.
    for (QPoint probe : {QPoint(12, 30), QPoint(38, 14), QPoint(38, 70), QPoint(43, 30)}) {
        EXPECT_EQ(withFallback.pixel(probe), withFace.pixel(probe)) << probe.x() << "," << probe.y();
    }
}

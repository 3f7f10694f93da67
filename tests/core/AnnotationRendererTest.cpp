#include "AnnotationRenderer.h"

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
namespace AR = AnnotationRenderer;

namespace {

// A small image in which every pixel differs from its neighbours, so a moved or scaled pixel shows.
QImage patterned(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    }
    return image;
}

QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

Annotation mark(AnnotationKind kind, RGBA color = Palette::danger, double width = 4)
{
    return Annotation(std::move(kind), color, width);
}

// Source-over of a straight-alpha colour onto an opaque background, one channel.
int over(double top, double alpha, int bottom) { return int(std::lround(top * 255 * alpha + bottom * (1 - alpha))); }

// The halo (void at alpha 0.45) on white where it covers that fraction of a pixel.
QColor haloOnWhite(double coverage)
{
    const double alpha = 0.45 * coverage;
    return QColor(over(Palette::void_.r, alpha, 255), over(Palette::void_.g, alpha, 255),
                  over(Palette::void_.b, alpha, 255));
}

void expectColorNear(QColor actual, QColor expected, int tolerance, const char *what)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << what;
}

} // namespace

// ---- flatten

TEST(Flatten, WithoutMarksGivesTheBaseUnchangedInItsColourSpace)
{
    struct Case {
        QColorSpace space;
        QColorSpace expected;
    } cases[] = {
        {QColorSpace(QColorSpace::DisplayP3), QColorSpace(QColorSpace::DisplayP3)},
        {QColorSpace(), QColorSpace(QColorSpace::SRgb)},
    };
    for (const Case &c : cases) {
        QImage base = patterned(64, 48);
        base.setColorSpace(c.space);
        const std::optional<QImage> out = AR::flatten(base, EditorState());
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size(), base.size());
        EXPECT_EQ(out->colorSpace(), c.expected);
        for (QPoint p : {QPoint(0, 0), QPoint(63, 47), QPoint(17, 31), QPoint(40, 3)}) {
            EXPECT_EQ(out->pixel(p), base.pixel(p)) << p.x() << "," << p.y();
        }
    }
}

TEST(Flatten, KeepsTransparencyOfTheBase)
{
    QImage base(20, 20, QImage::Format_ARGB32);
    base.fill(qRgba(10, 200, 30, 0));
    base.setPixel(5, 5, qRgba(255, 0, 0, 128));
    const std::optional<QImage> out = AR::flatten(base, EditorState());
    ASSERT_TRUE(out);
    EXPECT_EQ(qAlpha(out->pixel(0, 0)), 0);
    EXPECT_NEAR(qAlpha(out->pixel(5, 5)), 128, 1);
}

TEST(Flatten, CropTable)
{
    const QImage base = patterned(100, 80);
    struct Case {
        const char *name;
        Rect crop;
        QRect expected; // in base pixels
    } cases[] = {
        {"fractional crop widens to whole pixels", {10.4, 10.6, 20.2, 20.2}, {10, 10, 21, 21}},
        {"negative size is standardized", {40, 30, -10, -5}, {30, 25, 10, 5}},
        {"partly outside is cut", {90, 70, 50, 50}, {90, 70, 10, 10}},
        {"fully outside: whole image", {200, 200, 10, 10}, {0, 0, 100, 80}},
        {"touching the right edge: whole image", {100, 0, 10, 10}, {0, 0, 100, 80}},
        {"thin after cutting: whole image", {-5, 10, 5, 20}, {0, 0, 100, 80}},
        {"sub-pixel crop grows to one pixel", {3.2, 4.2, 0.3, 0.3}, {3, 4, 1, 1}},
        {"zero-size crop on a whole pixel: whole image", {3, 4, 0, 0}, {0, 0, 100, 80}},
    };
    for (const Case &c : cases) {
        const std::optional<QImage> out = AR::flatten(base, EditorState({}, c.crop));
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->size(), c.expected.size()) << c.name;
        EXPECT_EQ(out->pixel(0, 0), base.pixel(c.expected.topLeft())) << c.name;
        EXPECT_EQ(out->pixel(out->width() - 1, out->height() - 1), base.pixel(c.expected.bottomRight())) << c.name;
    }
}

TEST(Flatten, NothingForAnEmptyImage) { EXPECT_FALSE(AR::flatten(QImage(), EditorState()).has_value()); }

// ---- pixelation

TEST(Pixelation, DefaultBlockSize)
{
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 40, 30)), 12);
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 800, 800)), 50);
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 1, 1)), 12);
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 600, 300)), 26);
}

TEST(Pixelation, PatchIsFlatBlocksOfTheSmallImage)
{
    const QImage base = patterned(100, 100);
    // 40 × 30 with block 12 gives a 4 × 3 small image, so each block spans 10 × 10 pixels.
    const std::optional<QImage> patch = AR::pixelatedPatch(base, Rect(10, 20, 40, 30));
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->size(), QSize(40, 30));
    EXPECT_EQ(patch->pixel(0, 0), patch->pixel(9, 9));
    EXPECT_NE(patch->pixel(9, 0), patch->pixel(10, 0));
    EXPECT_NE(patch->pixel(0, 9), patch->pixel(0, 10));
    EXPECT_EQ(patch->pixel(30, 20), patch->pixel(39, 29));
    // A block is the average of its pixels: green grows with y only, so the first block row
    // averages rows 20...29 of the base.
    double green = 0;
    for (int y = 20; y < 30; ++y)
        green += (y * 5) % 256;
    EXPECT_NEAR(qGreen(patch->pixel(0, 0)), green / 10, 2);
}

TEST(Pixelation, PatchEdgeCases)
{
    const QImage base = patterned(50, 50);
    EXPECT_FALSE(AR::pixelatedPatch(base, Rect(60, 60, 10, 10)));
    EXPECT_FALSE(AR::pixelatedPatch(base, Rect(50, 0, 10, 10))) << "zero width after cutting";
    EXPECT_FALSE(AR::pixelatedPatch(QImage(), Rect(0, 0, 10, 10)));
    const std::optional<QImage> cut = AR::pixelatedPatch(base, Rect(40.5, 40.5, 20, -5));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), QSize(10, 6)) << "standardized, widened, cut to the image";
    const std::optional<QImage> fine = AR::pixelatedPatch(base, Rect(0, 0, 10, 10), 0);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->pixel(3, 4), base.pixel(3, 4)) << "block size at least 1 keeps every pixel";
    for (const int block : {500, std::numeric_limits<int>::max()}) {
        const std::optional<QImage> coarse = AR::pixelatedPatch(base, Rect(0, 0, 10, 10), block);
        ASSERT_TRUE(coarse) << block;
        EXPECT_EQ(coarse->size(), QSize(10, 10)) << block;
        EXPECT_EQ(coarse->pixel(0, 0), coarse->pixel(9, 9)) << "one block at least, " << block;
    }
}

TEST(Pixelation, LiesUnderEveryOtherMarkWhateverItsPlace)
{
    const QImage base = patterned(200, 100);
    const Annotation arrow = mark(AnnotationKind::arrow({10, 50}, {190, 50}), Palette::cyan, 6);
    const Annotation blur = mark(AnnotationKind::pixelate({20, 20, 100, 60}));
    const std::optional<QImage> out = AR::flatten(base, EditorState({arrow, blur}));
    ASSERT_TRUE(out);
    expectColorNear(out->pixelColor(60, 50), Palette::cyan.color(), 1, "arrow shaft over the pixelation");
    const std::optional<QImage> patch = AR::pixelatedPatch(base, Rect(20, 20, 100, 60));
    ASSERT_TRUE(patch);
    EXPECT_EQ(out->pixel(25, 25), patch->pixel(5, 5)) << "pixelated away from the arrow";
    EXPECT_EQ(out->pixel(150, 10), base.pixel(150, 10)) << "untouched outside";
}

TEST(Pixelation, PatchCallbackSuppliesThePatchOrFallsBack)
{
    const QImage base = patterned(100, 100);
    const Annotation blur = mark(AnnotationKind::pixelate({10, 10, 30, 30}));
    const Annotation other = mark(AnnotationKind::pixelate({60, 60, 30, 30}));
    int calls = 0;
    const AR::PatchProvider cache = [&](const Annotation &a) -> std::optional<QImage> {
        ++calls;
        if (a.id != blur.id) return std::nullopt;
        QImage solid(30, 30, QImage::Format_RGB32);
        solid.fill(Qt::magenta);
        return solid;
    };
    QImage canvas(100, 100, AR::bitmapFormat);
    {
        QPainter p(&canvas);
        AR::drawComposite(base, {blur, other}, p, cache);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(canvas.pixelColor(20, 20), QColor(Qt::magenta));
    const std::optional<QImage> computed = AR::pixelatedPatch(base, Rect(60, 60, 30, 30));
    ASSERT_TRUE(computed);
    EXPECT_EQ(canvas.pixel(70, 70), computed->pixel(10, 10));
}

// ---- marks

TEST(Arrow, GeometryOfShaftAndHead)
{
    EXPECT_FALSE(AR::arrowPath({10, 10}, {10.5, 10}, 4));
    EXPECT_FALSE(AR::arrowPath({10, 10}, {10, 10}, 4));
    EXPECT_TRUE(AR::arrowPath({10, 10}, {10.51, 10}, 4));

    const std::optional<AR::ArrowPaths> short_ = AR::arrowPath({0, 0}, {10, 0}, 4);
    ASSERT_TRUE(short_);
    // h = min(8.5, max(12, 16.8)) = 8.5: the head spans x 1.5...10 and 8.5 across.
    const QRectF head = short_->head.boundingRect();
    EXPECT_NEAR(head.left(), 1.5, 1e-9);
    EXPECT_NEAR(head.right(), 10, 1e-9);
    EXPECT_NEAR(head.height(), 8.5, 1e-9);
    EXPECT_NEAR(short_->shaft.currentPosition().x(), 1.5 + 0.3 * 8.5, 1e-9);

    const std::optional<AR::ArrowPaths> longArrow = AR::arrowPath({0, 0}, {0, 100}, 2);
    ASSERT_TRUE(longArrow);
    EXPECT_NEAR(longArrow->head.boundingRect().height(), 12, 1e-9) << "max(12, 4.2 w)";
    EXPECT_NEAR(longArrow->head.boundingRect().width(), 12, 1e-9);
    EXPECT_TRUE(longArrow->head.contains(QPointF(0, 99)));
    EXPECT_FALSE(longArrow->head.contains(QPointF(0, 89))) << "the notch at the back";
}

TEST(Arrow, DrawsHaloAndColour)
{
    const QImage base = filled(200, 100, Qt::white);
    const std::optional<QImage> out =
        AR::flatten(base, EditorState({mark(AnnotationKind::arrow({20, 50}, {180, 50}), Palette::green, 6)}));
    ASSERT_TRUE(out);
    expectColorNear(out->pixelColor(80, 50), Palette::green.color(), 1, "shaft");
    expectColorNear(out->pixelColor(175, 50), Palette::green.color(), 1, "head");
    // The halo is 6 + 3.3 wide: just outside the coloured stroke it is void at alpha 0.45 on white,
    // and its outer edge at 50 + 4.65 covers 65 % of row 54.
    expectColorNear(out->pixelColor(80, 53), haloOnWhite(1), 3, "halo");
    expectColorNear(out->pixelColor(80, 54), haloOnWhite(0.65), 4, "the halo's outer edge");
    EXPECT_EQ(out->pixelColor(80, 55), QColor(Qt::white)) << "just beyond the halo";
    expectColorNear(out->pixelColor(80, 60), QColor(Qt::white), 0, "beyond the halo");
    EXPECT_EQ(out->pixelColor(10, 50), QColor(Qt::white)) << "nothing behind the tail";
}

TEST(Marker, AlwaysDrawsAtAlpha042)
{
    const QImage base = filled(120, 60, Qt::white);
    const QColor expected(over(Palette::danger.r, 0.42, 255), over(Palette::danger.g, 0.42, 255),
                          over(Palette::danger.b, 0.42, 255));
    for (double alpha : {1.0, 0.3}) {
        const Annotation m =
            mark(AnnotationKind::marker({{10, 30}, {60, 30}, {110, 30}}), Palette::danger.withAlpha(alpha), 4);
        const std::optional<QImage> out = AR::flatten(base, EditorState({m}));
        ASSERT_TRUE(out);
        expectColorNear(out->pixelColor(60, 30), expected, 1, "centre");
        expectColorNear(out->pixelColor(60, 39), expected, 1, "inside the 20-wide stroke");
        EXPECT_EQ(out->pixelColor(60, 45), QColor(Qt::white)) << "outside";
    }
}

TEST(Marker, SelfCrossingStrokeHasUniformAlpha)
{
    const QImage base = filled(100, 100, Qt::white);
    const Annotation cross = mark(AnnotationKind::marker({{10, 10}, {90, 90}, {90, 10}, {10, 90}}), Palette::violet, 3);
    const std::optional<QImage> out = AR::flatten(base, EditorState({cross}));
    ASSERT_TRUE(out);
    const QColor single = out->pixelColor(90, 50);
    expectColorNear(out->pixelColor(50, 50), single, 1, "where the stroke crosses itself");
}

TEST(Pen, StrokesAndDots)
{
    const QImage base = filled(100, 100, Qt::black);
    const Annotation line = mark(AnnotationKind::pen({{10, 10}, {50, 10}, {90, 10}}), Palette::yellow, 4);
    const Annotation dot = mark(AnnotationKind::pen({{50, 60}}), Palette::yellow, 10);
    const Annotation empty = mark(AnnotationKind::pen({}), Palette::yellow, 10);
    const std::optional<QImage> out = AR::flatten(base, EditorState({line, dot, empty}));
    ASSERT_TRUE(out);
    expectColorNear(out->pixelColor(50, 10), Palette::yellow.color(), 1, "stroke");
    expectColorNear(out->pixelColor(50, 60), Palette::yellow.color(), 1, "a single point is a round dot");
    expectColorNear(out->pixelColor(53, 60), Palette::yellow.color(), 1, "radius 5");
    EXPECT_EQ(out->pixelColor(57, 60), QColor(Qt::black));
    EXPECT_EQ(out->pixelColor(50, 30), QColor(Qt::black));
}

TEST(Pen, MarkerPathSmoothsThroughMidpoints)
{
    EXPECT_TRUE(AR::markerPath({}).isEmpty());
    const QPainterPath path = AR::markerPath({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_EQ(path.currentPosition(), QPointF(10, 10));
    EXPECT_TRUE(path.boundingRect().contains(QPointF(10, 5)));
    EXPECT_LT(path.boundingRect().right(), 10.0001) << "curves stay inside the control polygon";
}

TEST(Rectangle, OutlineWithHaloAndEmptyRectanglesSkipped)
{
    const QImage base = filled(100, 100, Qt::white);
    const Annotation box = mark(AnnotationKind::rectangle({80, 80, -60, -60}), Palette::cyan, 10);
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
    const QColor grey(128, 128, 128);
    const QImage base = filled(200, 80, grey);
    for (const RGBA &swatch : Palette::swatches) {
        const Annotation label = mark(AnnotationKind::text({10, 10}, QStringLiteral("Hi"), 20), swatch, 4);
        const std::optional<QImage> out = AR::flatten(base, EditorState({label}));
        ASSERT_TRUE(out);
        const bool light = swatch == Palette::void_;
        const RGBA plate = light ? Palette::white : Palette::void_;
        const double alpha = light ? 0.92 : 0.84;
        // Inside the box, right of the text (box width = 9 + 24 = 33 at size 20), away from glyphs.
        const QColor expected(over(plate.r, alpha, 128), over(plate.g, alpha, 128), over(plate.b, alpha, 128));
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
    const std::optional<QImage> one =
        AR::flatten(base, EditorState({mark(AnnotationKind::text({0, 0}, QStringLiteral("a"), 10), Palette::cyan)}));
    const std::optional<QImage> two =
        AR::flatten(base, EditorState({mark(AnnotationKind::text({0, 0}, QStringLiteral("a\n"), 10), Palette::cyan)}));
    ASSERT_TRUE(one && two);
    // One line: 18.8 high; two lines: 32 high. Row 25 lies only inside the taller plate.
    EXPECT_EQ(one->pixelColor(10, 25), QColor(Qt::black));
    EXPECT_NE(two->pixelColor(10, 25), QColor(Qt::black));
    EXPECT_EQ(two->pixelColor(10, 33), QColor(Qt::black));
}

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
    EXPECT_NEAR(QFontMetricsF(AR::monoFont(20, true, &device), &device).horizontalAdvance(QStringLiteral("MMMMM")),
                5 * 0.6 * 20, 0.1)
        << "advance 0.6 em at 20 pixels";
}

TEST(Font, MissingFaceFallsBackToTheFixedPitchFont)
{
    const QFont fallback = AR::detail::fontForFamily(QStringLiteral("No Such Face Anywhere"), 20, true, nullptr);
    EXPECT_EQ(fallback.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_NEAR(fallback.pointSizeF(), 15, 1e-9) << "20 pixels at 96 dpi";
    EXPECT_FALSE(AR::detail::postScriptName(fallback).startsWith(QLatin1String("JetBrainsMono")));

    // Same box, plate and line positions with the fallback face.
    const QImage base = filled(200, 100, Qt::black);
    const AnnotationKind::Text text{{10, 10}, QStringLiteral("ab\ncd"), 20};
    QImage withFallback = base.convertToFormat(AR::bitmapFormat);
    QImage withFace = withFallback;
    {
        QPainter p(&withFallback);
        AR::detail::drawText(text, Palette::green, p, fallback);
    }
    {
        QPainter p(&withFace);
        AR::detail::drawText(text, Palette::green, p, AR::monoFont(20, true));
    }
    for (QPoint probe : {QPoint(12, 30), QPoint(38, 14), QPoint(38, 70), QPoint(43, 30)}) {
        EXPECT_EQ(withFallback.pixel(probe), withFace.pixel(probe)) << probe.x() << "," << probe.y();
    }
}

// ---- PNG

TEST(Png, RoundTripIsPixelExact)
{
    QImage opaque = patterned(300, 200);
    QImage translucent = patterned(64, 64, QImage::Format_ARGB32);
    for (int x = 0; x < 64; ++x)
        translucent.setPixel(x, 10, qRgba(x, 2 * x, 3 * x, 4 * x % 256));
    const std::optional<QImage> flattened =
        AR::flatten(opaque, EditorState({mark(AnnotationKind::arrow({10, 10}, {200, 150})),
                                         mark(AnnotationKind::marker({{5, 100}, {290, 120}}), Palette::yellow, 6)}));
    ASSERT_TRUE(flattened);
    for (const QImage &source : {*flattened, translucent, opaque}) {
        const std::optional<QByteArray> png = AR::pngData(source);
        ASSERT_TRUE(png);
        EXPECT_TRUE(png->startsWith("\x89PNG"));
        const std::optional<QImage> back = AR::image(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->convertToFormat(QImage::Format_ARGB32), source.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(Png, OpaqueImagesAreWrittenWithoutAlpha)
{
    const std::optional<QImage> flattened = AR::flatten(patterned(50, 50), EditorState());
    ASSERT_TRUE(flattened);
    EXPECT_TRUE(flattened->hasAlphaChannel());
    const std::optional<QImage> back = AR::image(*AR::pngData(*flattened));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->hasAlphaChannel());
}

TEST(Png, NothingForBytesThatAreNoImage)
{
    EXPECT_FALSE(AR::image(QByteArray()));
    EXPECT_FALSE(AR::image(QByteArrayLiteral("definitely not an image, just some words")));
    const std::optional<QByteArray> png = AR::pngData(patterned(40, 40));
    ASSERT_TRUE(png);
    EXPECT_FALSE(AR::image(png->left(60))) << "a truncated PNG";
    EXPECT_FALSE(AR::pngData(QImage()));
}

TEST(Png, DecodesOtherFormatsToo)
{
    const QImage source = filled(64, 32, QColor(200, 40, 90));
    for (const char *format : {"jpeg", "bmp", "gif"}) {
        if (!QImageWriter::supportedImageFormats().contains(format)) continue;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, format).write(source)) << format;
        const std::optional<QImage> decoded = AR::image(bytes);
        ASSERT_TRUE(decoded) << format;
        EXPECT_EQ(decoded->size(), source.size()) << format;
        expectColorNear(decoded->pixelColor(30, 15), QColor(200, 40, 90), 6, format);
    }
}

// 8192 × 4320 decodes to about 135 MiB, past the image reader's default limit of 128 MiB.
TEST(Png, EightKCaptureOpens)
{
    QImage huge(8192, 4320, QImage::Format_ARGB32);
    huge.fill(qRgba(20, 30, 40, 200));
    huge.setPixel(8191, 4319, qRgba(1, 2, 3, 255));
    const std::optional<QByteArray> png = AR::pngData(huge);
    ASSERT_TRUE(png);
    const std::optional<QImage> back = AR::image(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), QSize(8192, 4320));
    EXPECT_EQ(back->pixel(8191, 4319), qRgba(1, 2, 3, 255));
}

TEST(Png, ColourSpaceSurvivesTheRoundTrip)
{
    QImage source = patterned(16, 16);
    source.setColorSpace(QColorSpace::DisplayP3);
    const std::optional<QImage> back = AR::image(*AR::pngData(source));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

// ---- threads and the sample

namespace {

// A screenshot-like picture: a desktop gradient, two windows with title bars and text.
QImage captureLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(30, 60, 110));
    sky.setColorAt(1, QColor(160, 90, 140));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect windows[] = {{width / 12, height / 10, width / 2, height / 2},
                             {width / 2, height / 3, width * 2 / 5, height / 2}};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(8, height / 50));
    p.setFont(font);
    for (const QRect &w : windows) {
        p.setPen(QColor(0, 0, 0, 60));
        p.setBrush(QColor(245, 245, 247));
        p.drawRoundedRect(w, 8, 8);
        p.fillRect(QRect(w.left(), w.top(), w.width(), height / 25), QColor(222, 222, 226));
        p.setPen(QColor(40, 40, 40));
        const int line = font.pixelSize() + 6;
        for (int y = w.top() + height / 25 + line; y < w.bottom() - 4; y += line) {
            p.drawText(QPoint(w.left() + 12, y),
                       QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789"));
        }
    }
    return image;
}

EditorState everyKind(int width, int height)
{
    const double w = width;
    const double h = height;
    return EditorState(
        {mark(AnnotationKind::pixelate({w * 0.1, h * 0.3, w * 0.3, h * 0.12})),
         mark(AnnotationKind::arrow({w * 0.75, h * 0.12}, {w * 0.55, h * 0.33}), Palette::danger, 6),
         mark(AnnotationKind::rectangle({w * 0.52, h * 0.36, w * 0.36, h * 0.2}), Palette::cyan, 5),
         mark(AnnotationKind::text({w * 0.1, h * 0.62}, QStringLiteral("Pixelated: account number\nsecond line"),
                                   h / 28),
              Palette::yellow),
         mark(AnnotationKind::text({w * 0.55, h * 0.72}, QStringLiteral("dark text, white plate"), h / 30),
              Palette::void_),
         mark(AnnotationKind::marker({{w * 0.12, h * 0.2}, {w * 0.3, h * 0.205}, {w * 0.45, h * 0.21}}),
              Palette::yellow, 5),
         mark(AnnotationKind::pen({{w * 0.6, h * 0.86}, {w * 0.65, h * 0.8}, {w * 0.7, h * 0.9}, {w * 0.78, h * 0.82}}),
              Palette::green, 4)},
        Rect(w * 0.04, h * 0.05, w * 0.9, h * 0.9));
}

} // namespace

TEST(Renderer, FlattenOnAWorkerThreadMatchesTheMainThread)
{
    const QImage base = captureLike(640, 400);
    const EditorState state = everyKind(640, 400);
    const std::optional<QImage> here = AR::flatten(base, state);
    auto future = QtConcurrent::run([&] { return AR::pngData(*AR::flatten(base, state)); });
    future.waitForFinished();
    const std::optional<QByteArray> there = future.result();
    ASSERT_TRUE(here && there);
    const std::optional<QImage> decoded = AR::image(*there);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->convertToFormat(QImage::Format_ARGB32), here->convertToFormat(QImage::Format_ARGB32));
}

TEST(Renderer, ConcurrentFlattensAgree)
{
    const QImage base = captureLike(480, 300);
    const EditorState state = everyKind(480, 300);
    QList<QFuture<std::optional<QImage>>> runs;
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([&] { return AR::flatten(base, state); }));
    const std::optional<QImage> expected = AR::flatten(base, state);
    ASSERT_TRUE(expected);
    for (auto &run : runs) {
        run.waitForFinished();
        ASSERT_TRUE(run.result().has_value());
        EXPECT_EQ(*run.result(), *expected);
    }
}

// The canvas draws the document through its own zoom transform: everything must follow the painter's
// transform rather than assume device pixels.
TEST(Renderer, DrawCompositeFollowsThePaintersTransform)
{
    const QImage base = filled(400, 200, Qt::white);
    const std::vector<Annotation> marks{
        mark(AnnotationKind::arrow({20, 100}, {380, 100}), Palette::cyan, 8),
        mark(AnnotationKind::pixelate({0, 0, 400, 40})),
        mark(AnnotationKind::text({20, 140}, QStringLiteral("zoom"), 30), Palette::danger),
    };
    QImage half(200, 100, AR::bitmapFormat);
    half.fill(Qt::black);
    {
        QPainter p(&half);
        p.scale(0.5, 0.5);
        AR::drawComposite(base, marks, p);
    }
    expectColorNear(half.pixelColor(100, 50), Palette::cyan.color(), 2, "arrow shaft at half scale");
    expectColorNear(half.pixelColor(100, 10), QColor(Qt::white), 2, "pixelated white stays white");
    expectColorNear(half.pixelColor(10, 80), Palette::danger.color(), 3, "text accent bar at half scale");
    EXPECT_EQ(half.pixelColor(150, 95), QColor(Qt::white)) << "base scaled into the whole image";
}

TEST(Renderer, WritesALookableSample)
{
    const QImage base = captureLike(1440, 900);
    const EditorState state = everyKind(1440, 900);
    const std::optional<QImage> out = AR::flatten(base, state);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), QSize(1297, 810)) << "the crop widened to whole pixels";
    const std::optional<QByteArray> png = AR::pngData(*out);
    ASSERT_TRUE(png);
    QDir().mkpath(test::outputDir());
    QFile file(test::outputDir() + QStringLiteral("/annotated-sample.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(*png), png->size());
}

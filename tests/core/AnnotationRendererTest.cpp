// The renderer: flattening, cropping and pixelation, and rendering on several threads.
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

// ---- flatten

TEST(Flatten, WithoutMarksGivesTheBaseUnchangedInItsColourSpace)
{
    // A tagged image keeps its colour space, while an untagged one comes out tagged as sRGB.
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
            // The pixel values must match in both cases: tagging an untagged image only names its
            // colour space and must not convert any colour.
            EXPECT_EQ(out->pixel(p), base.pixel(p)) << p.x() << "," << p.y();
        }
    }
}

TEST(Flatten, KeepsTransparencyOfTheBase)
{
    QImage base(20, 20, QImage::Format_ARGB32);
    // The fill is fully transparent but has a colour. Only alpha is compared, as the colour of an
    // invisible pixel need not survive.
    base.fill(qRgba(10, 200, 30, 0));
    base.setPixel(5, 5, qRgba(255, 0, 0, 128));
    const std::optional<QImage> out = AR::flatten(base, EditorState());
    ASSERT_TRUE(out);
    EXPECT_EQ(qAlpha(out->pixel(0, 0)), 0);
    // One step of rounding is allowed, since the canvas may store its pixels differently from the
    // base.
    EXPECT_NEAR(qAlpha(out->pixel(5, 5)), 128, 1);
}

TEST(Flatten, CropTable)
{
    // The crop is standardized, widened outwards to whole pixels and cut to the image. If nothing
    // is left, the whole image is used, so a bad crop never yields an empty result.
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
    // In the first case 10.4 + 20.2 = 30.6 and 10.6 + 20.2 = 30.8, so both axes run from 10 to 31,
    // which is 21 pixels. The tiny crop spans 3.2 to 3.5 and widens to 3 to 4. The zero-size one
    // already starts and ends on whole pixels, so widening adds nothing and the fallback applies.
    for (const Case &c : cases) {
        const std::optional<QImage> out = AR::flatten(base, EditorState({}, c.crop));
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->size(), c.expected.size()) << c.name;
        EXPECT_EQ(out->pixel(0, 0), base.pixel(c.expected.topLeft())) << c.name;
        // Checking the first and the last pixel fixes both position and extent. QRect's
        // bottomRight is the last pixel inside, (30, 30) for the first case, and so matches width
        // − 1 and height − 1.
        EXPECT_EQ(out->pixel(out->width() - 1, out->height() - 1), base.pixel(c.expected.bottomRight())) << c.name;
    }
}

// Without pixels there is nothing to fall back to, unlike a crop that misses the image.
TEST(Flatten, NothingForAnEmptyImage) { EXPECT_FALSE(AR::flatten(QImage(), EditorState()).has_value()); }

// ---- pixelation

TEST(Pixelation, DefaultBlockSize)
{
    // The values fit the square root of the area divided by 16, cut to a whole number and never
    // below 12. For 600 × 300 that is 424.3 / 16 = 26.5, so 26; for 800 × 800 it is exactly 50.
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 40, 30)), 12);
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 800, 800)), 50);
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 1, 1)), 12);
    EXPECT_EQ(AR::defaultBlockSize(Rect(0, 0, 600, 300)), 26);
}

// The number of blocks is rounded up and the blocks then share the area evenly: 40 / 12 gives 4
// columns and 30 / 12 gives 3 rows. The requested size is thus an upper limit, and no narrow strip
// remains at the edge.
TEST(Pixelation, PatchIsFlatBlocksOfTheSmallImage)
{
    const QImage base = patterned(100, 100);
    // 40 × 30 with block 12 gives a 4 × 3 small image, so each block spans 10 × 10 pixels.
    const std::optional<QImage> patch = AR::pixelatedPatch(base, Rect(10, 20, 40, 30));
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->size(), QSize(40, 30));
    EXPECT_EQ(patch->pixel(0, 0), patch->pixel(9, 9));
    // Neighbouring blocks must meet in a hard step between pixels 9 and 10. Smooth enlargement
    // would blend across the border and also break the equal corners checked above.
    EXPECT_NE(patch->pixel(9, 0), patch->pixel(10, 0));
    EXPECT_NE(patch->pixel(0, 9), patch->pixel(0, 10));
    EXPECT_EQ(patch->pixel(30, 20), patch->pixel(39, 29));
    // A block is the average of its pixels: green grows with y only, so the first block row
    // averages rows 20...29 of the base.
    double green = 0;
    // Rows 20 to 29 have green values 100 to 145, which average 122.5. The tolerance covers the
    // rounding of the scaler.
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
    // Horizontally 40.5 to 60.5 widens to 40 to 61 and is cut at 50, leaving 10. Vertically the
    // negative height gives 35.5 to 40.5, which widens to 35 to 41, so 6.
    const std::optional<QImage> cut = AR::pixelatedPatch(base, Rect(40.5, 40.5, 20, -5));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), QSize(10, 6)) << "standardized, widened, cut to the image";
    // A block size of 0 would divide by zero, so it counts as 1. The small image then has the
    // patch's own size and scaling changes nothing.
    const std::optional<QImage> fine = AR::pixelatedPatch(base, Rect(0, 0, 10, 10), 0);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->pixel(3, 4), base.pixel(3, 4)) << "block size at least 1 keeps every pixel";
    // Blocks larger than the area must still leave one block, not a small image of size zero. The
    // largest int is here because rounding up with (width + block − 1) / block would overflow.
    for (const int block : {500, std::numeric_limits<int>::max()}) {
        const std::optional<QImage> coarse = AR::pixelatedPatch(base, Rect(0, 0, 10, 10), block);
        ASSERT_TRUE(coarse) << block;
        EXPECT_EQ(coarse->size(), QSize(10, 10)) << block;
        EXPECT_EQ(coarse->pixel(0, 0), coarse->pixel(9, 9)) << "one block at least, " << block;
    }
}

// The arrow comes first in the list and would be covered if marks were painted strictly in order.
// Pixelations are drawn before all other marks, so they hide the capture but never an annotation.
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
    // The patch starts at (20, 20), so canvas pixel (25, 25) is patch pixel (5, 5). It is far
    // enough from row 50 to miss the arrow and its halo.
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
        // The provider recognises the mark by its identity. An empty answer means that it has no
        // patch, and the renderer then computes one from the base.
        if (a.id != blur.id) return std::nullopt;
        QImage solid(30, 30, QImage::Format_RGB32);
        solid.fill(Qt::magenta);
        return solid;
    };
    QImage canvas(100, 100, AR::bitmapFormat);
    {
        // The painter must be gone before the canvas is read. The canvas is not filled first,
        // because drawing the base covers all of it.
        QPainter p(&canvas);
        AR::drawComposite(base, {blur, other}, p, cache);
    }
    // Each pixelation asks the provider once, including the one it has no patch for.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(canvas.pixelColor(20, 20), QColor(Qt::magenta));
    const std::optional<QImage> computed = AR::pixelatedPatch(base, Rect(60, 60, 30, 30));
    ASSERT_TRUE(computed);
    // The second area starts at (60, 60), so canvas pixel (70, 70) must equal pixel (10, 10) of a
    // patch computed directly.
    EXPECT_EQ(canvas.pixel(70, 70), computed->pixel(10, 10));
}

// ---- threads and the sample

namespace {

// A screenshot-like picture: a desktop gradient, two windows with title bars and text.
QImage captureLike(int width, int height)
{
    // A new QImage has undefined contents. The gradient fills every pixel first, so two renderings
    // of this base can be compared exactly.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(30, 60, 110));
    sky.setColorAt(1, QColor(160, 90, 140));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // Sizes are fractions of the picture, so the same scene works at any scale. At 1440 × 900 the
    // first window ends at x = 840 and the second starts at 720, so the later one overlaps it.
    const QRect windows[] = {{width / 12, height / 10, width / 2, height / 2},
                             {width / 2, height / 3, width * 2 / 5, height / 2}};
    QFont font(QStringLiteral("DejaVu Sans"));
    // Small pictures keep text of at least 8 pixels: a height of 300 would give only 6, while 900
    // gives 18.
    font.setPixelSize(std::max(8, height / 50));
    p.setFont(font);
    for (const QRect &w : windows) {
        p.setPen(QColor(0, 0, 0, 60));
        p.setBrush(QColor(245, 245, 247));
        p.drawRoundedRect(w, 8, 8);
        p.fillRect(QRect(w.left(), w.top(), w.width(), height / 25), QColor(222, 222, 226));
        p.setPen(QColor(40, 40, 40));
        const int line = font.pixelSize() + 6;
        // The first baseline is one line below the title bar, and the loop stops short of the
        // lower border so that no line is written beneath the window.
        for (int y = w.top() + height / 25 + line; y < w.bottom() - 4; y += line) {
            p.drawText(QPoint(w.left() + 12, y),
                       QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789"));
        }
    }
    return image;
}

EditorState everyKind(int width, int height)
{
    // Coordinates are worked out in double so that the marks and the crop fall on fractions of
    // pixels. This puts widening and antialiasing to the test in each comparison that uses this
    // state.
    const double w = width;
    const double h = height;
    // The state has all six kinds of mark, with text on both the dark and the white plate, and a
    // crop that trims every side.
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
    // Base and state are captured by reference, so the worker must finish before this function
    // returns; the wait below ensures it. Encoding runs on the worker too, so fonts, painting and
    // the PNG writer are all used off the main thread.
    auto future = QtConcurrent::run([&] { return AR::pngData(*AR::flatten(base, state)); });
    future.waitForFinished();
    const std::optional<QByteArray> there = future.result();
    ASSERT_TRUE(here && there);
    const std::optional<QImage> decoded = AR::image(*there);
    ASSERT_TRUE(decoded);
    // PNG is lossless, so a difference can only come from rendering. Both sides are converted
    // because the decoded image may have another format.
    EXPECT_EQ(decoded->convertToFormat(QImage::Format_ARGB32), here->convertToFormat(QImage::Format_ARGB32));
}

TEST(Renderer, ConcurrentFlattensAgree)
{
    const QImage base = captureLike(480, 300);
    const EditorState state = everyKind(480, 300);
    QList<QFuture<std::optional<QImage>>> runs;
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([&] { return AR::flatten(base, state); }));
    // This rendering starts before any worker is waited for, so up to five can overlap on the same
    // base and state. State shared between calls and changed by them would show up as differing
    // pixels.
    const std::optional<QImage> expected = AR::flatten(base, state);
    ASSERT_TRUE(expected);
    for (auto &run : runs) {
        run.waitForFinished();
        ASSERT_TRUE(run.result().has_value());
        // The results come from the same function and have the same format, so they are compared
        // directly, without conversion or tolerance.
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
    // Black marks whatever the composite fails to cover, since the base itself is white.
    half.fill(Qt::black);
    {
        QPainter p(&half);
        p.scale(0.5, 0.5);
        AR::drawComposite(base, marks, p);
    }
    // At half scale the shaft moves from y = 100 to 50 and the pixelated strip from rows 0 to 40
    // to rows 0 to 20. The text box moves from (20, 140) to (10, 70), which puts its accent bar at
    // column 10.
    expectColorNear(half.pixelColor(100, 50), Palette::cyan.color(), 2, "arrow shaft at half scale");
    expectColorNear(half.pixelColor(100, 10), QColor(Qt::white), 2, "pixelated white stays white");
    expectColorNear(half.pixelColor(10, 80), Palette::danger.color(), 3, "text accent bar at half scale");
    // This is (300, 190) in the base, clear of every mark. It would stay black if the base were
    // drawn smaller than the canvas.
    EXPECT_EQ(half.pixelColor(150, 95), QColor(Qt::white)) << "base scaled into the whole image";
}

TEST(Renderer, WritesALookableSample)
{
    const QImage base = captureLike(1440, 900);
    const EditorState state = everyKind(1440, 900);
    const std::optional<QImage> out = AR::flatten(base, state);
    ASSERT_TRUE(out);
    // The crop runs from 1440 × 0.04 = 57.6 to 1353.6, which widens to 57 to 1354, so 1297 pixels.
    // Vertically it runs from 45 to 855 and needs no widening.
    EXPECT_EQ(out->size(), QSize(1297, 810)) << "the crop widened to whole pixels";
    const std::optional<QByteArray> png = AR::pngData(*out);
    ASSERT_TRUE(png);
    QDir().mkpath(test::outputDir());
    QFile file(test::outputDir() + QStringLiteral("/annotated-sample.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // QFile returns the number of bytes it took, or −1 on failure, so comparing with the size also
    // catches a partial write.
    EXPECT_EQ(file.write(*png), png->size());
}

// The renderer's PNG: encoding, decoding, large captures and colour spaces.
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

// ---- PNG

TEST(Png, RoundTripIsPixelExact)
{
    QImage opaque = patterned(300, 200);
    // Row 10 gets alpha 4x, from 0 at the left to 252 at x = 63, so one row covers many degrees of
    // transparency.
    QImage translucent = patterned(64, 64, QImage::Format_ARGB32);
    for (int x = 0; x < 64; ++x)
        translucent.setPixel(x, 10, qRgba(x, 2 * x, 3 * x, 4 * x % 256));
    const std::optional<QImage> flattened =
        AR::flatten(opaque, EditorState({mark(AnnotationKind::arrow({10, 10}, {200, 150})),
                                         mark(AnnotationKind::marker({{5, 100}, {290, 120}}), Palette::yellow, 6)}));
    ASSERT_TRUE(flattened);
    // The three sources cover a rendered result, an image with real transparency and a plain
    // capture.
    for (const QImage &source : {*flattened, translucent, opaque}) {
        const std::optional<QByteArray> png = AR::pngData(source);
        ASSERT_TRUE(png);
        EXPECT_TRUE(png->startsWith("\x89PNG"));
        const std::optional<QImage> back = AR::image(*png);
        ASSERT_TRUE(back);
        // Comparing QImages also compares their formats, and the decoder may choose another one
        // than the source had. Converting both sides leaves only the pixel values to differ.
        EXPECT_EQ(back->convertToFormat(QImage::Format_ARGB32), source.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(Png, OpaqueImagesAreWrittenWithoutAlpha)
{
    const std::optional<QImage> flattened = AR::flatten(patterned(50, 50), EditorState());
    ASSERT_TRUE(flattened);
    // The flattened image has an alpha channel in its format, although every pixel is opaque. The
    // encoder must therefore go by the pixels, not by the format, to leave the channel out.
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
    // The PNG signature and header chunk take 33 bytes, so 60 bytes still announce a valid size.
    // The decoder must fail when the pixel data breaks off, and not return a partly filled image.
    EXPECT_FALSE(AR::image(png->left(60))) << "a truncated PNG";
    EXPECT_FALSE(AR::pngData(QImage()));
}

TEST(Png, DecodesOtherFormatsToo)
{
    const QImage source = filled(64, 32, QColor(200, 40, 90));
    for (const char *format : {"jpeg", "bmp", "gif"}) {
        // Which formats Qt can write depends on the installed plugins, so a missing writer skips
        // the format and does not fail the test.
        if (!QImageWriter::supportedImageFormats().contains(format)) continue;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, format).write(source)) << format;
        const std::optional<QImage> decoded = AR::image(bytes);
        ASSERT_TRUE(decoded) << format;
        EXPECT_EQ(decoded->size(), source.size()) << format;
        // The tolerance is for JPEG, which is lossy even on a single flat colour.
        expectColorNear(decoded->pixelColor(30, 15), QColor(200, 40, 90), 6, format);
    }
}

// 8192 × 4320 decodes to about 135 MiB, past the image reader's default limit of 128 MiB.
TEST(Png, EightKCaptureOpens)
{
    QImage huge(8192, 4320, QImage::Format_ARGB32);
    huge.fill(qRgba(20, 30, 40, 200));
    // Only the very last pixel differs from the fill, so reading it back shows that decoding
    // reached the end of the final row.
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
    // The tag must be set before encoding, since the PNG carries it as metadata. Losing it would
    // make the same numbers show as different colours.
    source.setColorSpace(QColorSpace::DisplayP3);
    const std::optional<QImage> back = AR::image(*AR::pngData(source));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

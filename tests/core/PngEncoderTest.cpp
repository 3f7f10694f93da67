/*
 * Encodes sample pictures with PngEncoder::encode and checks the result by reading it back with
 * Qt's PNG reader. screenLike paints the samples, decode turns the bytes back into an image, and
 * qtPng gives the size to beat. The tests cover band splitting, pixel equality across shapes and
 * formats, file size, metadata, deeper and palette formats, and the null image.
 */
#include "PngEncoder.h"
#include "AnnotationRenderer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// Gradients, flat surfaces, hard edges and text: what screenshots are made of.
QImage screenLike(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    // A new QImage holds uninitialised memory, so it is filled before anything is painted over it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(30, 60, 110));
    sky.setColorAt(1, QColor(220, 140, 110));
    p.fillRect(image.rect(), sky);
    p.fillRect(QRect(width / 10, height / 8, width / 2, height / 2), QColor(246, 246, 248));
    p.setPen(Qt::black);
    // Baselines start 20 pixels into the light panel and step by 18: a height of 400 gives y = 70
    // to 232, ten lines. Very small pictures get no text, since the start already lies past the
    // end.
    for (int y = height / 8 + 20; y < height * 5 / 8; y += 18)
        p.drawText(width / 10 + 12, y, QStringLiteral("The quick brown fox jumps over the lazy dog %1").arg(y));
    return image;
}

QByteArray qtPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Bytes that cannot be read give a null image, not an error, so a caller comparing pixels should
// check isNull first.
QImage decode(const QByteArray &png)
{
    QImage image;
    image.loadFromData(png, "png");
    return image;
}

} // namespace

// The lower bound follows the machine: where idealThreadCount is 1, a single band is accepted even
// for a big capture. The last check keeps a picture of three rows from getting more bands than
// rows.
TEST(PngEncoder, BigCapturesAreSplitIntoBands)
{
    EXPECT_EQ(PngEncoder::bandCount(4, 4), 1);
    EXPECT_GE(PngEncoder::bandCount(2880, 1800), std::min(2, QThread::idealThreadCount()));
    EXPECT_LE(PngEncoder::bandCount(100, 3), 3);
}

TEST(PngEncoder, PixelExactInEveryShape)
{
    struct Case {
        const char *name;
        QImage image;
    };
    // Row 200 gets alphas 0 to 250 over changing colours. At x = 251 the alpha is 0 while red is
    // still 251, so an encoder that drops the colour of fully transparent pixels fails here.
    QImage translucent = screenLike(700, 530, QImage::Format_ARGB32);
    for (int x = 0; x < 700; ++x)
        translucent.setPixel(x, 200, qRgba(x % 256, 7, 200, x % 251));
    const Case cases[] = {
        {"one pixel", screenLike(1, 1)},
        {"one row", screenLike(1000, 1)},
        {"one column", screenLike(1, 900)},
        {"banded screen", screenLike(2000, 1200)},
        {"translucent", translucent},
        {"premultiplied", translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
        {"24-bit", screenLike(333, 211).convertToFormat(QImage::Format_RGB888)},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> png = PngEncoder::encode(c.image);
        ASSERT_TRUE(png) << c.name;
        const QImage back = decode(*png);
        ASSERT_FALSE(back.isNull()) << c.name;
        // The reader may pick another pixel format than the source had, so both sides are brought
        // to ARGB32. The premultiplied case is compared with its own conversion, because
        // premultiplying has already rounded its colours.
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), c.image.convertToFormat(QImage::Format_ARGB32))
            << c.name;
    }
}

TEST(PngEncoder, NoLargerThanQtsWriter)
{
    for (const QSize size : {QSize(2880, 1800), QSize(640, 400)}) {
        const QImage image = screenLike(size.width(), size.height());
        const std::optional<QByteArray> ours = PngEncoder::encode(image);
        ASSERT_TRUE(ours);
        EXPECT_LE(ours->size(), qtPng(image).size()) << size.width() << "x" << size.height();
    }
}

TEST(PngEncoder, KeepsColourSpaceResolutionAndText)
{
    QImage image = screenLike(64, 64);
    image.setColorSpace(QColorSpace::DisplayP3);
    // 5669 dots per metre is 144 dots per inch (144 / 0.0254, rounded down).
    image.setDotsPerMeterX(5669);
    image.setDotsPerMeterY(5669);
    image.setText(QStringLiteral("Software"), QStringLiteral("Lumenframe"));
    const std::optional<QByteArray> png = PngEncoder::encode(image);
    ASSERT_TRUE(png);
    const QImage back = decode(*png);
    EXPECT_EQ(back.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(back.dotsPerMeterX(), 5669);
    EXPECT_EQ(back.text(QStringLiteral("Software")), QStringLiteral("Lumenframe"));
}

TEST(PngEncoder, DeepAndPaletteImagesKeepEveryBit)
{
    // The factors keep every channel within 16 bits (39 * 1601 = 62439, 29 * 2003 = 58087) while
    // changing the low bytes, so a picture cut to 8 bits per channel would not compare equal.
    QImage deep(40, 30, QImage::Format_RGBA64);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(QRgba64::fromRgba64(x * 1601, y * 2003, 65535 - x * 7, 65535)));
    const std::optional<QByteArray> png = PngEncoder::encode(deep);
    ASSERT_TRUE(png);
    EXPECT_EQ(decode(*png).convertToFormat(QImage::Format_RGBA64), deep);

    QImage indexed = screenLike(50, 50).convertToFormat(QImage::Format_Indexed8);
    const std::optional<QByteArray> small = PngEncoder::encode(indexed);
    ASSERT_TRUE(small);
    EXPECT_EQ(decode(*small).convertToFormat(QImage::Format_ARGB32), indexed.convertToFormat(QImage::Format_ARGB32));
}

TEST(PngEncoder, NothingForANullImage) { EXPECT_FALSE(PngEncoder::encode(QImage())); }

TEST(PngEncoder, ReadByTheStrictReaderToo)
{
    // libpng checks every chunk's CRC and the zlib stream's Adler-32 on the way.
    const std::optional<QByteArray> png = PngEncoder::encode(screenLike(1500, 1000));
    ASSERT_TRUE(png);
    // QBuffer takes a non-const pointer, hence the cast; opened read-only, it leaves the bytes as
    // they are.
    QBuffer buffer(const_cast<QByteArray *>(&*png));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image;
    EXPECT_TRUE(reader.read(&image)) << qPrintable(reader.errorString());
    EXPECT_EQ(image.size(), QSize(1500, 1000));
}

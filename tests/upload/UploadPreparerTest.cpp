/*
 * Checks how a PNG capture is made to fit a byte limit. One that fits is passed on untouched; a
 * larger one becomes a JPEG, and if that is still too big its sides are shrunk step by step until
 * it fits or would get too small. The result carries a file name, content type, pixel size and,
 * when the image was changed, a note for the user. The tests build images whose byte size is known
 * or hard to compress, to steer which of these paths is taken.
 */
#include "upload/UploadPreparer.h"

#include "ImageFixtures.h"
#include "Uploader.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// This is 10 × 1024 × 1024, which the note calls 10 MB and the error text, counting in thousands,
// 10.5 MB.
constexpr qint64 serviceLimit = 10'485'760;

// Returns the error thrown by prepare, so tests can compare it. If nothing is thrown, the failure
// is recorded and a value is still returned, because ADD_FAILURE doesn't leave the function.
UploadError prepareFailure(const QByteArray &png, qint64 limit)
{
    try {
        UploadPreparer::prepare(png, limit);
    } catch (const UploadError &error) {
        return error;
    }
    ADD_FAILURE() << "preparation succeeded";
    return UploadError::notAvailable();
}

} // namespace

TEST(UploadPreparer, PngOfExactlyTheLimitIsSentUnchanged)
{
    const QByteArray png = pngOfSize(photoLike(320, 200), serviceLimit);
    // The limit is inclusive, which only shows if the test image has exactly that many bytes.
    ASSERT_EQ(png.size(), serviceLimit);
    const PreparedUpload prepared = UploadPreparer::prepare(png, serviceLimit);
    EXPECT_EQ(prepared.data, png);
    EXPECT_EQ(prepared.filename, QStringLiteral("image.png"));
    EXPECT_EQ(prepared.contentType, QStringLiteral("image/png"));
    EXPECT_FALSE(prepared.note.has_value());
    EXPECT_EQ(prepared.pixelWidth, 320);
    EXPECT_EQ(prepared.pixelHeight, 200);
}

TEST(UploadPreparer, PngOneByteOverIsSentAsJpegWithNote)
{
    const QByteArray png = pngOfSize(photoLike(320, 200), serviceLimit + 1);
    const PreparedUpload prepared = UploadPreparer::prepare(png, serviceLimit);
    EXPECT_EQ(prepared.filename, QStringLiteral("image.jpg"));
    EXPECT_EQ(prepared.contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(prepared.note, QStringLiteral("Sent as JPEG to fit the 10 MB limit"));
    EXPECT_EQ(prepared.pixelWidth, 320);
    EXPECT_EQ(prepared.pixelHeight, 200);
    EXPECT_LE(prepared.data.size(), serviceLimit);
    // JPEG data begins with FF D8 FF, so this looks at the bytes themselves and not just the
    // declared type.
    EXPECT_TRUE(prepared.data.startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(QImage::fromData(prepared.data, "JPEG").size(), QSize(320, 200));
}

TEST(UploadPreparer, TransparentAreasOfAJpegComeOutWhite)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the image is encoded.
    QPainter(&image).fillRect(100, 0, 100, 100, QColor(20, 40, 200));
    // Twice the limit used below, which forces the conversion to JPEG. JPEG has no alpha, and
    // Qt::transparent is black underneath, so without a white background the left half would come
    // out black.
    const QByteArray png = pngOfSize(image, 100'000);
    const PreparedUpload prepared = UploadPreparer::prepare(png, 50'000);
    ASSERT_EQ(prepared.contentType, QStringLiteral("image/jpeg"));
    const QImage jpeg = QImage::fromData(prepared.data, "JPEG");
    // Both samples lie 60 pixels from the edge at x = 100, away from the blur JPEG leaves there;
    // the tolerances allow for its lossy colours.
    const QColor transparentPart = jpeg.pixelColor(40, 50);
    const QColor paintedPart = jpeg.pixelColor(160, 50);
    EXPECT_GE(transparentPart.red(), 250);
    EXPECT_GE(transparentPart.green(), 250);
    EXPECT_GE(transparentPart.blue(), 250);
    EXPECT_LE(paintedPart.red(), 40);
    EXPECT_GE(paintedPart.blue(), 180);
}

TEST(UploadPreparer, LargeCaptureIsShrunkUntilItFits)
{
    const struct {
        QSize size;
        qint64 limit;
    } cases[] = {
        {{2400, 1600}, 1'200'000},
        // Only the longer side decides when shrinking stops: this one fits at about 3230 × 387.
        {{5000, 600}, 1'048'576},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size.width());
        // Noise hardly compresses, so a JPEG at full size stays over the limit and shrinking is
        // needed.
        const QByteArray png = pngBytes(noise(c.size.width(), c.size.height()));
        const PreparedUpload prepared = UploadPreparer::prepare(png, c.limit);
        EXPECT_EQ(prepared.filename, QStringLiteral("image.jpg"));
        EXPECT_LE(prepared.data.size(), c.limit);
        EXPECT_LT(prepared.pixelWidth, c.size.width());
        // The 512 floor applies to the longer side. Applied to the shorter one, it would refuse
        // the 5000 × 600 capture, which fits only at a height of about 387.
        EXPECT_GE(std::max(prepared.pixelWidth, prepared.pixelHeight), 512);
        // The aspect ratio survives the truncation of each side to within a pixel.
        EXPECT_NEAR(double(prepared.pixelWidth) / double(prepared.pixelHeight) / c.size.width() * c.size.height(), 1,
                    0.01);
        // Both limits give 1 MB here, as 1'200'000 bytes are about 1.14 × 1024 × 1024.
        EXPECT_EQ(prepared.note, QStringLiteral("Sent as a smaller JPEG (%1 × %2) to fit the 1 MB limit")
                                     .arg(prepared.pixelWidth)
                                     .arg(prepared.pixelHeight));
        EXPECT_EQ(QImage::fromData(prepared.data, "JPEG").size(),
                  QSize(int(prepared.pixelWidth), int(prepared.pixelHeight)));
    }
}

TEST(UploadPreparer, ShrinkFactorStaysBetweenHalfAndNineTenths)
{
    // The middle value, 0.8672, is 0.95 × √(1 ÷ 1.2): bytes grow roughly with the area, so the
    // side shrinks by the root, with a little to spare. The same sum gives 0.475 for 4.0 and about
    // 0.927 for 1.05, which are held to 0.5 and 0.9.
    const struct {
        double ratio; // JPEG size ÷ limit
        double factor;
    } cases[] = {{4.0, 0.5}, {1.2, 0.8672}, {1.05, 0.9}, {100.0, 0.5}, {1.0, 0.9}};
    for (const auto &c : cases)
        EXPECT_NEAR(UploadPreparer::shrinkFactor(1'000'000, qint64(1'000'000 * c.ratio)), c.factor, 0.0001) << c.ratio;
}

TEST(UploadPreparer, StopsWhenTheNextSizeWouldBeUnder512Pixels)
{
    // 900 × 600 noise is far over four times this limit, so the next size would be 450 × 300.
    const QByteArray png = pngBytes(noise(900, 600));
    // The error names the size of the original PNG, not that of the last JPEG tried.
    EXPECT_EQ(prepareFailure(png, 20'000), UploadError::tooLarge(png.size(), 20'000));
}

TEST(UploadPreparer, ThinCaptureThatCannotFitFailsWithoutAnEmptyImage)
{
    // The short side of 2 would be cut to 0 within a few steps while the long side is still far
    // above 512, so the floor alone wouldn't end the shrinking in time.
    const QByteArray png = pngBytes(noise(20'000, 2));
    EXPECT_EQ(prepareFailure(png, 1'000), UploadError::tooLarge(png.size(), 1'000));
}

TEST(UploadPreparer, TooLargeMessageNamesBothSizes)
{
    EXPECT_EQ(UploadError::tooLarge(15'000'000, serviceLimit).description(),
              QStringLiteral("Too large to upload (15 MB, limit 10.5 MB)"));
}

TEST(UploadPreparer, DataThatIsNotAnImageIsAnUnexpectedResponse)
{
    // The last input is a PNG cut after 20 bytes: the 8-byte signature, 8 bytes of chunk header
    // and the width, but no height.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("not a picture"), pngBytes(photoLike(64, 64)).left(20)}) {
        const UploadError error = prepareFailure(bytes, serviceLimit);
        EXPECT_EQ(error, UploadError::invalidResponse());
        EXPECT_EQ(error.description(), QStringLiteral("Cairnpost sent an unexpected response"));
    }
}

TEST(UploadPreparer, DecodesCapturesLargerThanQtsDefaultAllocationLimit)
{
    // 9000 × 8000 RGBA is 288 MB decoded, over Qt's default of 128 MB.
    QImage image(9000, 8000, QImage::Format_ARGB32);
    // A single colour keeps the encoded PNG small, so the test turns on decoding and not on the
    // byte limit.
    image.fill(QColor(10, 200, 30));
    const QByteArray png = pngBytes(image);
    const PreparedUpload prepared = UploadPreparer::prepare(png, serviceLimit);
    EXPECT_EQ(prepared.pixelWidth, 9000);
    EXPECT_EQ(prepared.pixelHeight, 8000);
}

TEST(UploadPreparer, JpegDataEncodesAtTheQualityAsked)
{
    const QImage image = photoLike(400, 300);
    const auto high = UploadPreparer::jpegData(image, 0.95);
    const auto low = UploadPreparer::jpegData(image, 0.3);
    // Both results must exist before their sizes are compared below.
    ASSERT_TRUE(high && low);
    EXPECT_GT(high->size(), low->size());
    // A null image has nothing to encode and gives no value instead of empty data.
    EXPECT_FALSE(UploadPreparer::jpegData(QImage(), 0.9).has_value());
}

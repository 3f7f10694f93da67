// Large pictures through the PNG encoder, read back by libpng itself with every check switched on.
// Smooth pictures forgive a wrong prediction at a band's first row or a Paeth tie broken the wrong
// way (the wrong residual often lands on the right pixel), so the picture here is made of stripes of
// noise and texture in which every filter type wins somewhere, and an error at any band boundary or
// any tie shows as a wrong pixel.

#include "PngEncoder.h"

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace lumenframe;

namespace {

// A picture as PNG stores it: rows of R, G, B (and A) bytes, not premultiplied.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uchar> bytes;

    qsizetype rowBytes() const { return qsizetype(width) * channels; }
    uchar *row(int y) { return bytes.data() + y * rowBytes(); }
    const uchar *row(int y) const { return bytes.data() + y * rowBytes(); }

    QImage toImage() const
    {
        QImage image(width, height, channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const uchar *in = row(y);
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x, in += channels)
                out[x] = channels == 4 ? qRgba(in[0], in[1], in[2], in[3]) : qRgb(in[0], in[1], in[2]);
        }
        return image;
    }
};

// A fixed sequence on every platform (the standard distributions are not).
class Noise {
public:
    explicit Noise(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    quint64 m_state;
};

// Stripes of rows, each with a texture that one filter type predicts best; a stripe's bytes are
// made from the neighbours the filters see: a to the left (one pixel back), b above, c above-left.
enum class Texture { Photo, Noise, Extremes, Columns, Rows, Halving, Averages, Mosaic, Count };
constexpr int kStripeRows = 20;

Picture noisyPicture(int width, int height, int channels)
{
    Picture picture{width, height, channels, std::vector<uchar>(size_t(width) * height * channels)};
    Noise noise(20261217u + quint64(channels));
    // The mosaic's cells: three bytes wide, each column of cells with its own heights, so a row holds
    // cell tops and cell sides at once (only Paeth predicts both) and cell corners where its
    // candidates tie.
    std::vector<int> cellValue(size_t(width) * channels), cellRowsLeft(size_t(width) * channels, 0);
    const qsizetype stride = picture.rowBytes();
    for (int y = 0; y < height; ++y) {
        const auto texture = Texture((y / kStripeRows) % int(Texture::Count));
        const bool stripeTop = y % kStripeRows == 0;
        uchar *row = picture.row(y);
        for (qsizetype i = 0; i < stride; ++i) {
            const int x = int(i / channels), ch = int(i % channels);
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = y > 0 ? row[i - stride] : 0;
            int v = 0;
            switch (texture) {
            case Texture::Photo: // soft light and shade with film grain
                v = int(128 + 70 * std::sin(x / 97.0 + ch) * std::cos(y / 53.0) + 40 * std::sin((x + y) / 211.0)) +
                    noise.between(-7, 7);
                v = std::clamp(v, 0, 255);
                break;
            case Texture::Noise:
                v = noise.below(256);
                break;
            case Texture::Extremes: // near black and near white: the raw bytes are cheapest
                v = noise.below(2) ? noise.below(11) : 255 - noise.below(11);
                break;
            case Texture::Columns: // each byte close to the one above
                v = stripeTop ? noise.below(256) : b + noise.between(-2, 2);
                break;
            case Texture::Rows: // each byte close to the one on its left
                v = i < channels ? noise.below(256) : a + noise.between(-2, 2);
                break;
            case Texture::Halving: // half the left neighbour: the average with a zero row above predicts it
                v = (a >> 1) + noise.between(-3, 3);
                break;
            case Texture::Averages: // the average of left and above
                v = ((a + b) >> 1) + noise.between(-2, 2);
                break;
            case Texture::Mosaic: {
                const size_t cell = size_t(x / 3) * channels + ch;
                if (x % 3 == 0 && cellRowsLeft[cell]-- <= 0) {
                    cellRowsLeft[cell] = noise.between(0, 3);
                    cellValue[cell] = noise.below(7) * 12;
                }
                v = cellValue[cell];
                break;
            }
            case Texture::Count:
                break;
            }
            row[i] = uchar(v);
        }
    }
    return picture;
}

// libpng with every check an error: chunk CRCs, the zlib stream's checksum, warnings.
struct StrictRead {
    Picture picture;
    std::string error;
};

struct ReadSource {
    const QByteArray *png;
    qsizetype at = 0;
};

void readBytes(png_structp png, png_bytep out, size_t count)
{
    auto *source = static_cast<ReadSource *>(png_get_io_ptr(png));
    if (source->at + qsizetype(count) > source->png->size()) png_error(png, "read past the end of the file");
    std::memcpy(out, source->png->constData() + source->at, count);
    source->at += qsizetype(count);
}

void failOnError(png_structp png, png_const_charp message)
{
    *static_cast<std::string *>(png_get_error_ptr(png)) += message;
    png_longjmp(png, 1);
}

void failOnWarning(png_structp png, png_const_charp message)
{
    *static_cast<std::string *>(png_get_error_ptr(png)) += std::string("warning: ") + message + "; ";
}

StrictRead readStrictly(const QByteArray &bytes)
{
    StrictRead result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &result.error, failOnError, failOnWarning);
    png_infop info = png_create_info_struct(png);
    ReadSource source{&bytes, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (result.error.empty()) result.error = "libpng failed";
        return result;
    }
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_read_fn(png, &source, readBytes);
    png_read_info(png, info);
    Picture &p = result.picture;
    p.width = int(png_get_image_width(png, info));
    p.height = int(png_get_image_height(png, info));
    const int type = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGBA) ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_error(png, "not an 8-bit RGB or RGBA picture without interlacing");
    }
    p.channels = type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    p.bytes.resize(size_t(p.width) * p.height * p.channels);
    rows.resize(size_t(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[size_t(y)] = p.row(y);
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    if (source.at != bytes.size()) result.error += "bytes after the end chunk; ";
    return result;
}

// The filter type the encoder chose for each row, from the file's own zlib stream.
std::vector<int> filterTypes(const QByteArray &png, const Picture &shape)
{
    QByteArray stream;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
        if (png.mid(at + 4, 4) == "IDAT") stream.append(png.constData() + at + 8, length);
        at += length + 12;
    }
    const qsizetype rowBytes = shape.rowBytes() + 1;
    QByteArray raw(rowBytes * shape.height, Qt::Uninitialized);
    uLongf size = uLongf(raw.size());
    if (uncompress(reinterpret_cast<Bytef *>(raw.data()), &size, reinterpret_cast<const Bytef *>(stream.constData()),
                   uLong(stream.size())) != Z_OK ||
        size != uLongf(raw.size())) {
        return {};
    }
    std::vector<int> types;
    for (int y = 0; y < shape.height; ++y)
        types.push_back(uchar(raw[y * rowBytes]));
    return types;
}

// Bytes of Paeth-filtered rows where the predictor's candidates tie and the two ways of breaking the
// tie predict different values: only the standard order (left, above, above-left) decodes right.
int decisivePaethTies(const Picture &picture, const std::vector<int> &types)
{
    int ties = 0;
    const int bpp = picture.channels;
    for (int y = 1; y < picture.height; ++y) {
        if (types[size_t(y)] != 4) continue;
        const uchar *cur = picture.row(y), *prior = picture.row(y - 1);
        for (qsizetype i = bpp; i < picture.rowBytes(); ++i) {
            const int a = cur[i - bpp], b = prior[i], c = prior[i - bpp];
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            if ((pa <= pb && pa == pc && a != c) || (pb < pa && pb == pc && b != c)) ++ties;
        }
    }
    return ties;
}

int firstWrongRow(const Picture &expected, const Picture &actual)
{
    for (int y = 0; y < expected.height; ++y)
        if (std::memcmp(expected.row(y), actual.row(y), size_t(expected.rowBytes())) != 0) return y;
    return -1;
}

} // namespace

// The fixture itself: were it to stop exercising a filter or the Paeth ties, the round trips below
// would prove little.
TEST(PngEncoderLarge, EveryFilterTypeWinsAndPaethTiesAreDecisive)
{
    for (const int channels : {3, 4}) {
        const Picture picture = noisyPicture(2000, 1260, channels);
        const std::optional<QByteArray> png = PngEncoder::encode(picture.toImage(), 1);
        ASSERT_TRUE(png);
        const std::vector<int> types = filterTypes(*png, picture);
        ASSERT_EQ(int(types.size()), picture.height);
        std::array<int, 5> rows{};
        for (const int type : types) {
            ASSERT_LT(type, 5);
            ++rows[size_t(type)];
        }
        for (int type = 0; type < 5; ++type)
            EXPECT_GE(rows[size_t(type)], 20) << "filter type " << type << ", " << channels << " channels";
        EXPECT_GE(decisivePaethTies(picture, types), 1000) << channels << " channels";
    }
}

TEST(PngEncoderLarge, NoisyPicturesComeBackPixelExactAtEveryBandCount)
{
    for (const int channels : {3, 4}) {
        const Picture picture = noisyPicture(2000, 1260, channels);
        const QImage image = picture.toImage();
        // Band counts whose boundaries fall on every texture; 0 is the encoder's own choice.
        for (const int bands : {0, 1, 2, 3, 5, 7, 8, 11, 16, 23}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << bands << " bands");
            const std::optional<QByteArray> png = bands ? PngEncoder::encode(image, bands) : PngEncoder::encode(image);
            ASSERT_TRUE(png);
            const StrictRead back = readStrictly(*png);
            ASSERT_EQ(back.error, "");
            ASSERT_EQ(back.picture.width, picture.width);
            ASSERT_EQ(back.picture.height, picture.height);
            ASSERT_EQ(back.picture.channels, channels);
            EXPECT_EQ(firstWrongRow(picture, back.picture), -1);
        }
    }
}

TEST(PngEncoderLarge, TheStrictReaderCatchesADamagedFile)
{
    // The reader the round trips rely on must notice a damaged stream, not hand back what it could.
    const Picture picture = noisyPicture(2000, 1260, 3);
    std::optional<QByteArray> png = PngEncoder::encode(picture.toImage(), 4);
    ASSERT_TRUE(png);
    (*png)[png->size() / 2] = char((*png)[png->size() / 2] ^ 0x10);
    EXPECT_NE(readStrictly(*png).error, "");
}

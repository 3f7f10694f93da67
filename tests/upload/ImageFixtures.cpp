/*
 * Produces pictures and PNG files for upload tests, repeatable from a seed. The pixel functions
 * draw from one small random generator whose state they pass along by reference. The PNG functions
 * encode in memory and, where an exact file size is asked for, insert a filler chunk with a valid
 * checksum; encoding failures and impossible sizes are thrown as exceptions.
 */
#include "ImageFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

#include <array>
#include <cmath>
#include <stdexcept>

namespace lumenframe::test {
namespace {

// A xorshift step. A state of 0 would stay 0 for good; the + 1 in the callers gives seed 0 a
// usable start.
quint32 nextRandom(quint32 &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

quint32 crc32(const QByteArray &bytes)
{
    // The table for PNG's CRC-32 is built once, on the first call.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

} // namespace

QImage photoLike(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The noise runs from -8 to 8 and is drawn once per pixel, so the three channels shift
            // together.
            const int n = int(nextRandom(state) % 17) - 8;
            const int r = int(127 + 100 * std::sin(x / 97.0)) + n;
            const int g = int(127 + 100 * std::cos(y / 61.0)) + n;
            const int b = int(127 + 100 * std::sin((x + y) / 151.0)) - n;
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return image;
}

QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (nextRandom(state) & 0xFFFFFFu);
    }
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) throw std::runtime_error("PNG encoding failed");
    return bytes;
}

QByteArray pngOfSize(const QImage &image, qint64 total)
{
    const QByteArray png = pngBytes(image);
    // A chunk costs 12 bytes besides its data: length, type and checksum, 4 each. Bringing 1000
    // bytes to 1500 therefore takes 488 bytes of filler.
    const qint64 padding = total - png.size() - 12;
    if (padding < 0) throw std::runtime_error("PNG already larger than the size asked for");
    // IEND is always the last 12 bytes; the private chunk goes right before it.
    const QByteArray body = png.left(png.size() - 12);
    const QByteArray iend = png.right(12);
    // The checksum covers type and data but not the length. The lowercase first letter marks the
    // chunk as optional, so decoders that do not know it skip it.
    const QByteArray typeAndData = QByteArray("prVt") + QByteArray(padding, 'p');
    return body + bigEndian(quint32(padding)) + typeAndData + bigEndian(crc32(typeAndData)) + iend;
}

} // namespace lumenframe::test

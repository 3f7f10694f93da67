#include "upload/UploadPreparer.h"

#include "Uploader.h"
#include "network/Crypto.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lumenframe::UploadPreparer {
namespace {

constexpr double firstJpegQuality = 0.9;
constexpr double retryJpegQuality = 0.85;
// Each retry shrinks by at least 10 % and at most 50 %; five of them take a 16K capture to ~512.
constexpr int maxShrinkTries = 5;
// Below this longer side a capture is no longer worth sending.
constexpr qint64 minLongerSide = 512;

void raiseDecodeLimit()
{
    // Qt refuses images over 128 MB by default, which an 8K capture reaches. The limit is
    // process-wide, so it is only ever raised, once.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), 2048)); });
}

// The pixel size from the image's header, without decoding its pixels: a capture that is sent as it
// is never needs them.
std::optional<QSize> headerSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

std::optional<QImage> decode(const QByteArray &bytes)
{
    raiseDecodeLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

// An image in sRGB, whatever space it was tagged with.
QImage inSRGB(QImage image)
{
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) image.convertToColorSpace(srgb);
    return image;
}

// Transparent areas come out white, as a JPEG has no alpha.
QImage flattenedOnWhite(const QImage &image)
{
    QImage canvas(image.size(), QImage::Format_RGB32);
    if (canvas.isNull()) return image;
    canvas.fill(Qt::white);
    canvas.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QPainter painter(&canvas);
    painter.drawImage(QRect(QPoint(0, 0), canvas.size()), inSRGB(image));
    painter.end();
    return canvas;
}

std::optional<QImage> scaledTo(const QImage &image, qint64 width, qint64 height)
{
    QImage scaled = image.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return std::nullopt;
    return scaled;
}

QString megabytes(qint64 limit) { return QString::number(limit / 1048576); }

PreparedUpload jpegUpload(QByteArray data, const QImage &image, QString note)
{
    return PreparedUpload{
        std::move(data), QStringLiteral("image.jpg"), QStringLiteral("image/jpeg"), std::move(note), image.width(),
        image.height()};
}

} // namespace

std::optional<QByteArray> jpegData(const QImage &image, double quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}

double shrinkFactor(qint64 limit, qint64 jpegBytes)
{
    const double s = std::sqrt(double(limit) / double(jpegBytes)) * 0.95;
    return s < 0.9 ? std::max(s, 0.5) : 0.9;
}

UploadPayload payload(const QByteArray &png, qint64 limit)
{
    UploadPayload result;
    try {
        result.file = prepare(png, limit);
        result.md5 = Digest::md5Hex(result.file->data);
    } catch (const UploadError &error) {
        result.error = error;
    }
    return result;
}

PreparedUpload prepare(const QByteArray &png, qint64 limit)
{
    const auto fits = [limit](const QByteArray &bytes) { return qint64(bytes.size()) <= limit; };

    const std::optional<QSize> size = headerSize(png);
    if (!size) throw UploadError::invalidResponse();
    if (fits(png))
        return PreparedUpload{
            png, QStringLiteral("image.png"), QStringLiteral("image/png"), std::nullopt, size->width(), size->height()};

    const std::optional<QImage> decoded = decode(png);
    if (!decoded) throw UploadError::invalidResponse();

    const QImage flat = flattenedOnWhite(*decoded);
    if (auto jpeg = jpegData(flat, firstJpegQuality); jpeg && fits(*jpeg))
        return jpegUpload(std::move(*jpeg), flat,
                          QStringLiteral("Sent as JPEG to fit the %1 MB limit").arg(megabytes(limit)));

    QImage current = flat;
    for (int attempt = 0; attempt < maxShrinkTries; ++attempt) {
        const std::optional<QByteArray> jpeg = jpegData(current, retryJpegQuality);
        if (!jpeg) break;
        if (fits(*jpeg))
            return jpegUpload(std::move(*jpeg), current,
                              QStringLiteral("Sent as a smaller JPEG (%1 × %2) to fit the %3 MB limit")
                                  .arg(current.width())
                                  .arg(current.height())
                                  .arg(megabytes(limit)));
        if (attempt + 1 == maxShrinkTries) break;
        const double s = shrinkFactor(limit, jpeg->size());
        const auto width = qint64(double(current.width()) * s);
        const auto height = qint64(double(current.height()) * s);
        // A zero side (a very thin capture) ends here too, never as an empty image.
        if (std::max(width, height) < minLongerSide || width < 1 || height < 1) break;
        std::optional<QImage> next = scaledTo(current, width, height);
        if (!next) break;
        current = std::move(*next);
    }
    throw UploadError::tooLarge(png.size(), limit);
}

} // namespace lumenframe::UploadPreparer

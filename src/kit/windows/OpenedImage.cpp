#include "windows/OpenedImage.h"

#include "AnnotationRenderer.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <cmath>

namespace lumenframe {

namespace {

constexpr double metresPerInch = 0.0254;
constexpr double pointsPerInch = 72;
// The first bytes of every PNG file.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

double OpenedImage::pointScaleFor(std::optional<double> dpi)
{
    const double value = dpi.value_or(pointsPerInch);
    if (!std::isfinite(value) || value <= 0) return 1;
    return std::max(1.0, std::round(value / pointsPerInch));
}

std::optional<double> OpenedImage::pngDpi(const QByteArray &bytes)
{
    if (!bytes.startsWith(pngSignature)) return std::nullopt;
    qsizetype at = pngSignature.size();
    // Chunks: length, type, data, CRC. pHYs must come before the image data.
    while (at + 8 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND") return std::nullopt;
        if (type == "pHYs") {
            if (length < 9 || at + 8 + 9 > bytes.size()) return std::nullopt;
            const char *data = bytes.constData() + at + 8;
            const quint32 perUnitX = qFromBigEndian<quint32>(data);
            // Unit 1 is the metre; unit 0 states only the pixels' aspect.
            if (quint8(data[8]) != 1) return std::nullopt;
            return perUnitX * metresPerInch;
        }
        if (qsizetype(length) > bytes.size()) return std::nullopt;
        at += 12 + qsizetype(length);
    }
    return std::nullopt;
}

std::optional<OpenedImage> OpenedImage::read(const QString &path)
{
    AnnotationRenderer::raiseDecodeLimit();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Enough of the file for a PNG's chunks before its image data.
    const QByteArray head = file.peek(64 * 1024);
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;

    std::optional<double> dpi;
    if (head.startsWith(pngSignature)) {
        dpi = pngDpi(head);
    } else {
        // Other readers leave Qt's default resolution in place when the file states none.
        const int fallback = QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX();
        if (image.dotsPerMeterX() > 0 && image.dotsPerMeterX() != fallback) dpi = image.dotsPerMeterX() * metresPerInch;
    }
    return OpenedImage{std::move(image), pointScaleFor(dpi)};
}

QString OpenedImage::unreadableMessage(const QString &path)
{
    return QStringLiteral("The file “%1” couldn’t be opened because it isn’t in the correct format.")
        .arg(QFileInfo(path).fileName());
}

} // namespace lumenframe

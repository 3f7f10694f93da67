#include "imagefiles/OpenedImage.h"

#include "AnnotationRenderer.h"
#include "LocalFiles.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe {

namespace {

constexpr double metresPerInch = 0.0254;
constexpr double pointsPerInch = 72;
// The first bytes of every PNG file.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// Enough of the file for a PNG's chunks before its image data, and for recognising its type.
constexpr qint64 headBytes = 64 * 1024;

OpenFailure failure(OpenFailure::Problem problem, const QString &path)
{
    return OpenFailure{problem, QFileInfo(path).fileName(), {}, {}, 0, 0};
}

// The file opened for reading without waiting for a writer, when it is a regular file.
std::variant<std::unique_ptr<QFile>, OpenFailure> openRegular(const QString &path)
{
    const int fd = ::open(LocalFiles::native(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A path that runs through a file (ENOTDIR) is not a missing file: the system's reason says so.
        if (error == ENOENT) return failure(OpenFailure::Problem::missing, path);
        if (error == EACCES || error == EPERM) return failure(OpenFailure::Problem::notPermitted, path);
        OpenFailure other = failure(OpenFailure::Problem::unreadable, path);
        other.reason = QString::fromLocal8Bit(std::strerror(error));
        return other;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return failure(folder ? OpenFailure::Problem::folder : OpenFailure::Problem::notAFile, path);
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failure(OpenFailure::Problem::unreadable, path);
    }
    return file;
}

// A regular file with its first bytes read, and a reader on it that tells the format by content.
struct Decoding {
    std::unique_ptr<QFile> file;
    QByteArray head;
    std::unique_ptr<QImageReader> reader;
};

std::variant<Decoding, OpenFailure> openForDecoding(const QString &path)
{
    auto opened = openRegular(path);
    if (auto *problem = std::get_if<OpenFailure>(&opened)) return *problem;
    Decoding decoding{std::move(std::get<std::unique_ptr<QFile>>(opened)), {}, {}};
    AnnotationRenderer::raiseDecodeLimit();
    decoding.head = decoding.file->peek(headBytes);
    decoding.reader = std::make_unique<QImageReader>(decoding.file.get());
    decoding.reader->setDecideFormatFromContent(true);
    decoding.reader->setAutoTransform(true);
    return decoding;
}

// Why a reader cannot read the file: a picture of another kind, or no picture at all.
OpenFailure unreadableContent(const QString &path, const QByteArray &head)
{
    const QMimeType type = QMimeDatabase().mimeTypeForData(head);
    if (type.name().startsWith(QLatin1String("image/")))
        return failure(head.startsWith(pngSignature) ? OpenFailure::Problem::damaged : OpenFailure::Problem::unsupported,
                       path);
    return failure(OpenFailure::Problem::notImage, path);
}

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

qint64 OpenedImage::bytesNeeded(QSize size, QImage::Format format, bool transformed)
{
    const qint64 pixels = qint64(size.width()) * qint64(size.height());
    const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    qint64 bytes = pixels * std::max(bits, 1) / 8;
    const bool ownFormat = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
                           // Premultiplied in place.
                           format == QImage::Format_ARGB32;
    if (!ownFormat || transformed) bytes += pixels * 4;
    const int longer = std::max(size.width(), size.height());
    if (longer > previewSide) {
        const double share = double(previewSide) / longer;
        bytes += qint64(std::ceil(size.width() * share)) * qint64(std::ceil(size.height() * share)) * 4;
    }
    return bytes;
}

std::variant<OpenedImage::Header, OpenFailure> OpenedImage::probe(const QString &path, qint64 limit)
{
    auto opened = openForDecoding(path);
    if (auto *problem = std::get_if<OpenFailure>(&opened)) return *problem;
    const QByteArray &head = std::get<Decoding>(opened).head;
    QImageReader &reader = *std::get<Decoding>(opened).reader;
    if (!reader.canRead()) return unreadableContent(path, head);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return failure(OpenFailure::Problem::damaged, path);
    const bool transformed = reader.transformation() != QImageIOHandler::TransformationNone;
    const qint64 bytes = bytesNeeded(size, reader.imageFormat(), transformed);
    if (bytes > limit) {
        OpenFailure tooLarge = failure(OpenFailure::Problem::tooLarge, path);
        tooLarge.size = size;
        tooLarge.bytes = bytes;
        tooLarge.limit = limit;
        return tooLarge;
    }
    return Header{size, bytes};
}

std::variant<OpenedImage, OpenFailure> OpenedImage::read(const QString &path, const Header &header)
{
    auto opened = openForDecoding(path);
    if (auto *problem = std::get_if<OpenFailure>(&opened)) return *problem;
    const QByteArray &head = std::get<Decoding>(opened).head;
    QImageReader &reader = *std::get<Decoding>(opened).reader;
    if (!reader.canRead()) return failure(OpenFailure::Problem::changed, path);
    // The memory taken was for the picture the header named; another picture must not spend more.
    if (reader.size() != header.size ||
        bytesNeeded(reader.size(), reader.imageFormat(),
                    reader.transformation() != QImageIOHandler::TransformationNone) > header.bytes)
        return failure(OpenFailure::Problem::changed, path);
    QImage image = reader.read();
    if (image.isNull()) return failure(OpenFailure::Problem::damaged, path);

    // The editor's own format, so that drawing and scaling never convert the whole picture again.
    if (image.format() == QImage::Format_ARGB32)
        image.convertTo(AnnotationRenderer::bitmapFormat);
    else if (image.format() != QImage::Format_RGB32 && image.format() != AnnotationRenderer::bitmapFormat)
        image.convertTo(image.hasAlphaChannel() ? AnnotationRenderer::bitmapFormat : QImage::Format_RGB32);

    // What the editor's output would be tagged with anyway; set here, while the image is not shared.
    if (!image.colorSpace().isValid()) image.setColorSpace(QColorSpace(QColorSpace::SRgb));

    std::optional<double> dpi;
    if (head.startsWith(pngSignature)) {
        dpi = pngDpi(head);
    } else {
        // Other readers leave Qt's default resolution in place when the file states none.
        const int fallback = QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX();
        if (image.dotsPerMeterX() > 0 && image.dotsPerMeterX() != fallback) dpi = image.dotsPerMeterX() * metresPerInch;
    }
    QImage preview;
    if (std::max(image.width(), image.height()) > previewSide)
        preview = image.scaled(previewSide, previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return OpenedImage{std::move(image), std::move(preview), pointScaleFor(dpi)};
}

std::variant<OpenedImage, OpenFailure> OpenedImage::read(const QString &path, qint64 limit)
{
    auto header = probe(path, limit);
    if (auto *problem = std::get_if<OpenFailure>(&header)) return *problem;
    return read(path, std::get<Header>(header));
}

} // namespace lumenframe

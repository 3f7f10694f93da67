#include "PngEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFuture>
#include <QImageWriter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace lumenframe::PngEncoder {

namespace {

// zlib's default level: the same trade of size for speed as Qt's writer makes, so the files come
// out no larger; the speed comes from the threads and from skipping libpng's row-by-row callbacks.
constexpr int kLevel = 6;
// A band below this many bytes of pixels is not worth a thread of its own.
constexpr qsizetype kMinBandBytes = 256 * 1024;
// Large enough that the chunk headers vanish in the file size, small enough for any reader's buffers.
constexpr qsizetype kMaxChunkBytes = 1 << 20;

// The encoder's own threads: a caller on a shared pool's thread never waits on that same pool.
QThreadPool &pool()
{
    static QThreadPool *threads = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *threads;
}

void appendChunk(QByteArray &out, const char type[4], const char *data, qsizetype size)
{
    char header[8];
    qToBigEndian<quint32>(quint32(size), header);
    std::copy(type, type + 4, header + 4);
    out.append(header, 8);
    if (size > 0) out.append(data, size);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    if (size > 0) crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data), size_t(size));
    char tail[4];
    qToBigEndian<quint32>(quint32(crc), tail);
    out.append(tail, 4);
}

void appendChunk(QByteArray &out, const char type[4], const QByteArray &data)
{
    appendChunk(out, type, data.constData(), data.size());
}

std::optional<QByteArray> zlibCompress(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), kLevel) != Z_OK) {
        return std::nullopt;
    }
    out.truncate(qsizetype(size));
    return out;
}

// The colour space as Qt's own writer stores it, so readers (Qt's included) get the same space back.
std::optional<QByteArray> iccChunk(const QImage &image)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid()) return QByteArray();
    const QByteArray profile = space.iccProfile();
    if (profile.isEmpty()) return QByteArray();
    QByteArray name = space.description().toLatin1().trimmed().left(79);
    if (name.isEmpty()) name = QByteArrayLiteral("Custom");
    const std::optional<QByteArray> packed = zlibCompress(profile);
    if (!packed) return std::nullopt;
    QByteArray chunk = name;
    chunk.append('\0');
    chunk.append('\0'); // compression method: deflate
    chunk.append(*packed);
    return chunk;
}

QByteArray header(const QImage &image, bool alpha)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(image.width()), ihdr.data());
    qToBigEndian<quint32>(quint32(image.height()), ihdr.data() + 4);
    ihdr[8] = 8;                   // bits per channel
    ihdr[9] = char(alpha ? 6 : 2); // RGBA or RGB
    return ihdr;                   // deflate, adaptive filters, no interlace: zeros
}

// One row as PNG wants it: R, G, B (and A) bytes, alpha not premultiplied.
void rawRow(const QImage &image, int y, bool alpha, uchar *out)
{
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    const int width = image.width();
    if (alpha) {
        for (int x = 0; x < width; ++x, out += 4) {
            const QRgb p = row[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
            out[3] = uchar(qAlpha(p));
        }
    } else {
        for (int x = 0; x < width; ++x, out += 3) {
            const QRgb p = row[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
        }
    }
}

inline uchar paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uchar(a);
    return uchar(pb <= pc ? b : c);
}

// The filter that makes the row's bytes smallest as signed values, as libpng chooses: the
// heuristic that keeps our files as small as Qt's. Writes the filter byte and the filtered row.
void filterRow(const uchar *cur, const uchar *prior, qsizetype n, int bpp, std::array<std::vector<uchar>, 5> &trial,
               uchar *out)
{
    auto cost = [](uchar v) { return v < 128 ? unsigned(v) : 256u - v; };
    unsigned long sums[5] = {0, 0, 0, 0, 0};
    uchar *none = trial[0].data(), *sub = trial[1].data(), *up = trial[2].data(), *avg = trial[3].data(),
          *pae = trial[4].data();
    for (qsizetype i = 0; i < n; ++i) {
        const int x = cur[i];
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = prior[i];
        const int c = i >= bpp ? prior[i - bpp] : 0;
        none[i] = uchar(x);
        sub[i] = uchar(x - a);
        up[i] = uchar(x - b);
        avg[i] = uchar(x - ((a + b) >> 1));
        pae[i] = uchar(x - paeth(a, b, c));
        sums[0] += cost(none[i]);
        sums[1] += cost(sub[i]);
        sums[2] += cost(up[i]);
        sums[3] += cost(avg[i]);
        sums[4] += cost(pae[i]);
    }
    const int best = int(std::min_element(sums, sums + 5) - sums);
    out[0] = uchar(best);
    std::copy(trial[best].begin(), trial[best].begin() + n, out + 1);
}

struct Band {
    QByteArray deflated;
    uLong adler = 1;
    qsizetype length = 0; // filtered bytes fed to the compressor
    bool ok = false;
};

// Rows [first, last) filtered and deflated as raw deflate; every band but the last ends on a byte
// boundary without a final block, so the bands can be laid end to end as one stream.
Band compressBand(const QImage &image, bool alpha, int first, int last, bool final)
{
    Band band;
    const int bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(image.width()) * bpp;
    const auto rowSize = static_cast<size_t>(rowBytes);
    std::vector<uchar> prior(rowSize, 0), cur(rowSize);
    std::array<std::vector<uchar>, 5> trial;
    for (auto &t : trial)
        t.resize(rowSize);
    if (first > 0) rawRow(image, first - 1, alpha, prior.data());

    // Filter a few rows at a time, then hand them to zlib together.
    constexpr int rowsPerBatch = 16;
    std::vector<uchar> filtered(static_cast<size_t>((rowBytes + 1) * rowsPerBatch));

    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return band;
    const qsizetype total = (rowBytes + 1) * (last - first);
    band.deflated.resize(qsizetype(deflateBound(&z, uLong(total))) + 64);
    z.next_out = reinterpret_cast<Bytef *>(band.deflated.data());
    z.avail_out = uInt(band.deflated.size());

    bool ok = true;
    for (int y = first; y < last && ok; y += rowsPerBatch) {
        const int rows = std::min(rowsPerBatch, last - y);
        for (int r = 0; r < rows; ++r) {
            rawRow(image, y + r, alpha, cur.data());
            filterRow(cur.data(), prior.data(), rowBytes, bpp, trial, filtered.data() + r * (rowBytes + 1));
            std::swap(cur, prior);
        }
        const qsizetype n = rows * (rowBytes + 1);
        band.adler = adler32_z(band.adler, filtered.data(), size_t(n));
        band.length += n;
        z.next_in = filtered.data();
        z.avail_in = uInt(n);
        const bool lastBatch = y + rows >= last;
        const int flush = lastBatch ? (final ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
        const int result = deflate(&z, flush);
        ok = z.avail_in == 0 && (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) &&
             (!lastBatch || !final || result == Z_STREAM_END);
    }
    band.deflated.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    band.ok = ok;
    return band;
}

std::optional<QByteArray> encodeWithQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}

bool hasEightBitColour(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGB16:
    case QImage::Format_RGB444:
    case QImage::Format_RGB555:
    case QImage::Format_RGB666:
        return true;
    default:
        return false;
    }
}

} // namespace

int bandCount(int width, int height)
{
    const qsizetype bytes = qsizetype(width) * height * 4;
    const int byWork = int(std::max<qsizetype>(1, bytes / kMinBandBytes));
    const int threads = pool().maxThreadCount() + 1; // the caller works too
    return std::clamp(std::min(byWork, threads), 1, std::max(1, height));
}

std::optional<QByteArray> encode(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    return encode(image, bandCount(image.width(), image.height()));
}

std::optional<QByteArray> encode(const QImage &image, int requestedBands)
{
    if (image.isNull()) return std::nullopt;
    if (!hasEightBitColour(image.format())) return encodeWithQt(image);

    const bool alpha = image.hasAlphaChannel();
    const QImage source = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (source.isNull()) return std::nullopt;

    const int height = source.height();
    const int bands = std::clamp(requestedBands, 1, height);
    std::vector<Band> results(static_cast<size_t>(bands));
    std::vector<QFuture<void>> running;
    auto rowOf = [&](int band) { return int(qint64(height) * band / bands); };
    for (int b = 1; b < bands; ++b) {
        running.push_back(QtConcurrent::run(&pool(), [&, b] {
            results[size_t(b)] = compressBand(source, alpha, rowOf(b), rowOf(b + 1), b == bands - 1);
        }));
    }
    results[0] = compressBand(source, alpha, 0, rowOf(1), bands == 1);
    for (QFuture<void> &f : running)
        f.waitForFinished();

    QByteArray stream;
    qsizetype deflatedSize = 0;
    for (const Band &band : results) {
        if (!band.ok) return std::nullopt;
        deflatedSize += band.deflated.size();
    }
    stream.reserve(deflatedSize + 6);
    stream.append(char(0x78));
    stream.append(char(0x9C));
    uLong adler = results[0].adler;
    for (size_t b = 0; b < results.size(); ++b) {
        stream.append(results[b].deflated);
        if (b > 0) adler = adler32_combine(adler, results[b].adler, z_off_t(results[b].length));
    }
    char check[4];
    qToBigEndian<quint32>(quint32(adler), check);
    stream.append(check, 4);

    const std::optional<QByteArray> icc = iccChunk(source);
    if (!icc) return std::nullopt;

    QByteArray out;
    out.reserve(stream.size() + 1024 + icc->size());
    out.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", header(source, alpha));
    if (!icc->isEmpty()) appendChunk(out, "iCCP", *icc);
    if (source.dotsPerMeterX() > 0 && source.dotsPerMeterY() > 0) {
        QByteArray phys(9, '\0');
        qToBigEndian<quint32>(quint32(source.dotsPerMeterX()), phys.data());
        qToBigEndian<quint32>(quint32(source.dotsPerMeterY()), phys.data() + 4);
        phys[8] = 1; // metres
        appendChunk(out, "pHYs", phys);
    }
    const QStringList keys = source.textKeys();
    for (const QString &key : keys) {
        const QByteArray name = key.toLatin1().left(79);
        if (name.isEmpty()) continue;
        appendChunk(out, "tEXt", name + '\0' + source.text(key).toLatin1());
    }
    for (qsizetype at = 0; at < stream.size(); at += kMaxChunkBytes)
        appendChunk(out, "IDAT", stream.constData() + at, std::min(kMaxChunkBytes, stream.size() - at));
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace lumenframe::PngEncoder

#include "PngEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFuture>
#include <QImageWriter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace lumenframe::PngEncoder {

namespace {

// libdeflate's level 7 makes screenshots a little smaller than zlib's default level (what Qt's writer
// uses) in about two thirds of the work; its level 6 is quicker still but makes larger files.
constexpr int kLevel = 7;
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
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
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

// What a filtered byte costs in the choice below: its distance from zero as a signed byte.
inline unsigned cost(int residual) { return unsigned(std::abs(int(static_cast<signed char>(residual)))); }

inline int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// The filter that makes the row's bytes smallest as signed values, as libpng chooses: the heuristic
// that keeps our files as small as Qt's. The costs are summed first and only the chosen filter is
// written; each loop reads nothing it writes, so the compiler runs it on vectors.
[[gnu::always_inline]] inline void filterRowOn(const uchar *__restrict cur, const uchar *__restrict prior,
                                                qsizetype n, int bpp, uchar *__restrict out)
{
    unsigned long none = 0, sub = 0, up = 0, avg = 0, pae = 0;
    const qsizetype lead = std::min<qsizetype>(bpp, n);
    for (qsizetype i = 0; i < lead; ++i) {
        const int x = cur[i], b = prior[i];
        none += cost(x);
        sub += cost(x);
        up += cost(x - b);
        avg += cost(x - (b >> 1));
        pae += cost(x - b); // the predictor is the byte above when nothing lies to the left
    }
    {
        unsigned sNone = 0, sSub = 0, sUp = 0, sAvg = 0, sPae = 0;
        for (qsizetype i = lead; i < n; ++i) {
            const int x = cur[i], a = cur[i - bpp], b = prior[i], c = prior[i - bpp];
            sNone += cost(x);
            sSub += cost(x - a);
            sUp += cost(x - b);
            sAvg += cost(x - ((a + b) >> 1));
            sPae += cost(x - paeth(a, b, c));
        }
        none += sNone;
        sub += sSub;
        up += sUp;
        avg += sAvg;
        pae += sPae;
    }
    const unsigned long sums[5] = {none, sub, up, avg, pae};
    const int best = int(std::min_element(sums, sums + 5) - sums);
    out[0] = uchar(best);
    uchar *o = out + 1;
    switch (best) {
    case 0:
        std::copy(cur, cur + n, o);
        break;
    case 1:
        for (qsizetype i = 0; i < lead; ++i)
            o[i] = cur[i];
        for (qsizetype i = lead; i < n; ++i)
            o[i] = uchar(cur[i] - cur[i - bpp]);
        break;
    case 2:
        for (qsizetype i = 0; i < n; ++i)
            o[i] = uchar(cur[i] - prior[i]);
        break;
    case 3:
        for (qsizetype i = 0; i < lead; ++i)
            o[i] = uchar(cur[i] - (prior[i] >> 1));
        for (qsizetype i = lead; i < n; ++i)
            o[i] = uchar(cur[i] - ((cur[i - bpp] + prior[i]) >> 1));
        break;
    default:
        for (qsizetype i = 0; i < lead; ++i)
            o[i] = uchar(cur[i] - prior[i]);
        for (qsizetype i = lead; i < n; ++i)
            o[i] = uchar(cur[i] - paeth(cur[i - bpp], prior[i], prior[i - bpp]));
        break;
    }
}

void filterRowPortable(const uchar *cur, const uchar *prior, qsizetype n, int bpp, uchar *out)
{
    filterRowOn(cur, prior, n, bpp, out);
}

using FilterRow = void (*)(const uchar *, const uchar *, qsizetype, int, uchar *);

#if defined(__x86_64__)
// The same loops on 256-bit vectors, three times as fast where the processor has them.
[[gnu::target("avx2")]] void filterRowWide(const uchar *cur, const uchar *prior, qsizetype n, int bpp, uchar *out)
{
    filterRowOn(cur, prior, n, bpp, out);
}

FilterRow chooseFilterRow() { return __builtin_cpu_supports("avx2") ? filterRowWide : filterRowPortable; }
#else
FilterRow chooseFilterRow() { return filterRowPortable; }
#endif

void filterRow(const uchar *cur, const uchar *prior, qsizetype n, int bpp, uchar *out)
{
    static const FilterRow chosen = chooseFilterRow();
    chosen(cur, prior, n, bpp, out);
}

struct Band {
    QByteArray deflated;
    uLong adler = 1;
    qsizetype length = 0; // filtered bytes fed to the compressor
    bool ok = false;
};

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// Where a raw deflate stream's last block begins and where the stream ends, in bits from its start.
// zlib stops at every block boundary when asked and says how many of the bits it has read it has not
// used yet; the pictures it decodes on the way are thrown away.
struct BlockBounds {
    qint64 lastBlock = 0;
    qint64 end = 0;
};

std::optional<BlockBounds> blockBounds(const QByteArray &deflated, qsizetype expected)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    std::vector<Bytef> sink(size_t(1) << 16);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(deflated.constData()));
    z.avail_in = uInt(deflated.size());
    BlockBounds bounds;
    std::optional<BlockBounds> result;
    for (;;) {
        z.next_out = sink.data();
        z.avail_out = uInt(sink.size());
        const int status = inflate(&z, Z_BLOCK);
        // The low six bits count what zlib has read but not yet used, which can be more than a byte.
        const qint64 at = qint64(z.total_in) * 8 - (z.data_type & 63);
        if (status == Z_STREAM_END) {
            if (qsizetype(z.total_out) == expected && z.avail_in == 0 && bounds.end > bounds.lastBlock) result = bounds;
            break;
        }
        if (status != Z_OK) break;
        // Just after a block's end code: the next block's header starts here, or, after the final
        // block, the stream ends here (zlib drops the padding bits once it reports the end).
        if (z.data_type & 128) (z.data_type & 64 ? bounds.end : bounds.lastBlock) = at;
    }
    inflateEnd(&z);
    return result;
}

// Makes a complete raw deflate stream one that another stream can follow: its last block is no
// longer the final one, and an empty stored block (what zlib writes for a sync flush) brings it to
// a byte boundary.
bool openEnd(QByteArray &deflated, qsizetype length)
{
    const std::optional<BlockBounds> bounds = blockBounds(deflated, length);
    if (!bounds) return false;
    auto *bytes = reinterpret_cast<uchar *>(deflated.data());
    bytes[bounds->lastBlock / 8] &= uchar(~(1u << (bounds->lastBlock % 8)));
    const int used = int(bounds->end % 8);
    deflated.truncate(qsizetype((bounds->end + 7) / 8));
    // The stored block's three header bits are zeros, and so is what pads them to the byte's end.
    if (used != 0) deflated.back() = char(uchar(deflated.back()) & uchar((1u << used) - 1));
    if (used == 0 || used > 5) deflated.append(char(0));
    deflated.append("\x00\x00\xff\xff", 4);
    return true;
}

// Rows [first, last) filtered and deflated as raw deflate; every band but the last ends on a byte
// boundary without a final block, so the bands can be laid end to end as one stream.
Band compressBand(const QImage &image, bool alpha, int first, int last, bool final)
{
    Band band;
    const int bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(image.width()) * bpp;
    const auto rowSize = static_cast<size_t>(rowBytes);
    std::vector<uchar> prior(rowSize, 0), cur(rowSize);
    if (first > 0) rawRow(image, first - 1, alpha, prior.data());

    band.length = (rowBytes + 1) * (last - first);
    std::vector<uchar> filtered(static_cast<size_t>(band.length));
    for (int y = first; y < last; ++y) {
        rawRow(image, y, alpha, cur.data());
        filterRow(cur.data(), prior.data(), rowBytes, bpp, filtered.data() + (y - first) * (rowBytes + 1));
        std::swap(cur, prior);
    }
    band.adler = libdeflate_adler32(1, filtered.data(), filtered.size());

    // Made per band (its tables are set afresh for every input anyway), so no thread keeps one.
    const std::unique_ptr<libdeflate_compressor, CompressorFree> owned(libdeflate_alloc_compressor(kLevel));
    libdeflate_compressor *compressor = owned.get();
    if (!compressor) return band;
    band.deflated.resize(qsizetype(libdeflate_deflate_compress_bound(compressor, filtered.size())) + 8);
    const size_t size = libdeflate_deflate_compress(compressor, filtered.data(), filtered.size(),
                                                    band.deflated.data(), size_t(band.deflated.size()));
    if (size == 0) return band;
    band.deflated.truncate(qsizetype(size));
    band.ok = final || openEnd(band.deflated, band.length);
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

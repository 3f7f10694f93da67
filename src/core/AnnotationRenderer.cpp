/*
 * Paints marks over a capture and converts pictures to and from encoded bytes. flatten() creates a
 * bitmap the size of the capture, lets drawComposite() paint the capture, then the pixelated
 * areas, then the other marks, and finally cuts out the crop. draw() handles a single mark and
 * leaves pixelated areas to drawComposite(), which has the base picture they are computed from.
 * Failures come back as an empty optional. The state shared between calls is the set of confirmed
 * font faces, guarded by a mutex, and Qt's process-wide decode limit, raised once before the first
 * decode.
 */
#include "AnnotationRenderer.h"

#include "PngEncoder.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lumenframe::AnnotationRenderer {

namespace {

// A QImage without its own resolution reports 96 dpi, so this is the pixel-to-point rule of every
// bitmap made here.
constexpr double kDefaultDpi = 96.0;

// Qt refuses to decode more than 128 MiB by default, which an 8K capture (8192 × 4320, 135 MiB)
// already passes. 1 GiB holds a 32-bit 16K × 16K picture and still stops a small file that claims
// an absurd size from taking all memory.
constexpr int kDecodeLimitMiB = 1024;

const RGBA kHalo = Palette::void_.withAlpha(0.45);
const RGBA kLightPlate = Palette::white.withAlpha(0.92);
const RGBA kDarkPlate = Palette::void_.withAlpha(0.84);
constexpr double kMarkerAlpha = 0.42;

// The full pen width of the halo, half of the extra showing on each side of the stroke. Width 4
// gives 6.2, so 1.1 per side; width 2 gives 4, so 1 per side, the least there is for thin lines.
double haloWidth(double w) { return w + std::max(0.55 * w, 2.0); }

QPen strokePen(RGBA color, double width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    return QPen(QBrush(color.color()), width, Qt::SolidLine, cap, Qt::RoundJoin);
}

// Whole pixels of `rect` inside an image of the given size; nothing when less than one pixel remains.
std::optional<Rect> pixelArea(const Rect &rect, int width, int height)
{
    // Clipping comes after rounding, so a rounded edge cannot end up outside the image.
    const Rect r = rect.standardized().integral().intersection(Rect(0, 0, width, height));
    if (r.isNull() || r.width() < 1 || r.height() < 1) return std::nullopt;
    return r;
}

// Callers pass a result of pixelArea(), whose edges are whole numbers, so the casts cut nothing
// off.
QRect toPixels(const Rect &r) { return QRect(int(r.minX()), int(r.minY()), int(r.width()), int(r.height())); }

void drawArrow(const AnnotationKind::Arrow &arrow, RGBA color, double w, QPainter &ctx)
{
    const std::optional<ArrowPaths> paths = arrowPath(arrow.from, arrow.to, w);
    if (!paths) return;
    ctx.setBrush(Qt::NoBrush);
    // Both halo strokes go down before any colour; otherwise the halo of the head would darken the
    // coloured shaft.
    ctx.setPen(strokePen(kHalo, haloWidth(w)));
    ctx.drawPath(paths->shaft);
    ctx.drawPath(paths->head);
    ctx.setPen(strokePen(color, w));
    ctx.drawPath(paths->shaft);
    // The head is filled as well as outlined, so a thinner pen, at least 1 wide, keeps its corners
    // from swelling.
    ctx.setPen(strokePen(color, std::max(0.5 * w, 1.0)));
    ctx.setBrush(color.color());
    ctx.drawPath(paths->head);
}

void drawRectangle(const AnnotationKind::Rectangle &box, RGBA color, double w, QPainter &ctx)
{
    const Rect r = box.rect.standardized();
    // Only a box without extent in both directions is dropped; one that is flat in a single
    // direction is still drawn as a line.
    if (r.isNull() || (r.width() <= 0 && r.height() <= 0)) return;
    // Half the shorter side is the largest radius that fits. A 100 × 10 box with w = 4 gets min(5,
    // 3.6) = 3.6.
    const double radius = std::max(0.0, std::min(std::min(r.width(), r.height()) / 2, 0.9 * w));
    QPainterPath path;
    path.addRoundedRect(r.toQt(), radius, radius);
    ctx.setBrush(Qt::NoBrush);
    ctx.setPen(strokePen(kHalo, haloWidth(w), Qt::FlatCap));
    ctx.drawPath(path);
    ctx.setPen(strokePen(color, w, Qt::FlatCap));
    ctx.drawPath(path);
}

void drawStroke(const std::vector<Point> &points, RGBA color, double width, QPainter &ctx)
{
    if (points.empty()) return;
    // Also true for a single point, and for a press that recorded the same position several times.
    const bool dot = std::all_of(points.begin(), points.end(), [&](Point p) { return p == points.front(); });
    if (dot) {
        // A stroke of zero length is a round dot the size of the pen; Qt's stroker drops such a
        // segment instead of capping it.
        ctx.setPen(Qt::NoPen);
        ctx.setBrush(color.color());
        ctx.drawEllipse(points.front().toQt(), width / 2, width / 2);
        return;
    }
    ctx.setBrush(Qt::NoBrush);
    ctx.setPen(strokePen(color, width));
    ctx.drawPath(markerPath(points));
}

// The PostScript name (name ID 6) from a font's 'name' table: Windows or Unicode records are UTF-16
// big-endian, Macintosh records are single-byte.
QString postScriptNameFromTable(const QByteArray &table)
{
    // Reads a big-endian number, or gives -1 when it would pass the end of the table, so a
    // truncated font fails the checks below instead of being read out of bounds.
    const auto u16 = [&](qsizetype at) -> int {
        if (at < 0 || at + 2 > table.size()) return -1;
        return qFromBigEndian<quint16>(table.constData() + at);
    };
    const int count = u16(2);
    const int storage = u16(4);
    if (count < 0 || storage < 0) return {};
    QString fallback;
    for (int i = 0; i < count; ++i) {
        // The header takes 6 bytes and each record 12. Within a record, the platform is at byte 0,
        // the name ID at 6, the length at 8 and the offset, counted from the start of the string
        // storage, at 10.
        const qsizetype rec = 6 + qsizetype(i) * 12;
        const int platform = u16(rec);
        const int nameId = u16(rec + 6);
        const int length = u16(rec + 8);
        const int offset = u16(rec + 10);
        if (platform < 0 || nameId != 6 || length < 0 || offset < 0) continue;
        const qsizetype start = qsizetype(storage) + offset;
        if (start + length > table.size()) continue;
        const QByteArray raw = table.mid(start, length);
        if (platform == 1) {
            // The first Macintosh name is only remembered, because a later UTF-16 record takes
            // precedence.
            if (fallback.isEmpty()) fallback = QString::fromLatin1(raw);
            continue;
        }
        QString name;
        // Stopping at k + 1 leaves out a stray last byte when the length is odd.
        for (qsizetype k = 0; k + 1 < raw.size(); k += 2) {
            name.append(QChar(char16_t((uchar(raw[k]) << 8) | uchar(raw[k + 1]))));
        }
        if (!name.isEmpty()) return name;
    }
    return fallback;
}

// Faces already confirmed to be ours. Only confirmations are kept: a face registered later must
// still be found, while the confirmed lookup runs on every redraw of the canvas.
QMutex gConfirmedMutex;
QSet<QString> gConfirmedFaces;

} // namespace

QColorSpace outputColorSpace(const QColorSpace &imageSpace)
{
    // makeContext() and pixelatedPatch() both use this rule, so the canvas and a patch made from
    // the same image carry the same space.
    return imageSpace.isValid() ? imageSpace : QColorSpace(QColorSpace::SRgb);
}

std::optional<QImage> makeContext(int width, int height, const QColorSpace &colorSpace)
{
    if (width <= 0 || height <= 0) return std::nullopt;
    QImage bitmap(width, height, bitmapFormat);
    if (bitmap.isNull()) return std::nullopt;
    // A new QImage holds uninitialised memory, so it must be cleared before anything is blended
    // onto it.
    bitmap.fill(Qt::transparent);
    bitmap.setColorSpace(outputColorSpace(colorSpace));
    return bitmap;
}

std::optional<QImage> flatten(const QImage &image, const EditorState &state)
{
    if (image.isNull()) return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    std::optional<QImage> bitmap = makeContext(width, height, image.colorSpace());
    if (!bitmap) return std::nullopt;
    {
        // The enclosing block destroys the painter before the bitmap is copied or returned, so
        // painting has ended by then.
        QPainter ctx(&*bitmap);
        if (!ctx.isActive()) return std::nullopt;
        drawComposite(image, state.annotations, ctx);
    }
    if (state.crop) {
        // A crop that covers no pixel of the image is ignored, and the whole picture is returned.
        if (const std::optional<Rect> crop = pixelArea(*state.crop, width, height)) {
            QImage cut = bitmap->copy(toPixels(*crop));
            if (cut.isNull()) return std::nullopt;
            return cut;
        }
    }
    return bitmap;
}

void drawComposite(const QImage &base, const std::vector<Annotation> &annotations, QPainter &ctx,
                   const PatchProvider &patch)
{
    drawImageTopLeft(base, Rect(0, 0, base.width(), base.height()), ctx, Interpolation::high);
    // Pixelated areas get a pass of their own so that other marks stay sharp on top of them,
    // whatever their order in the list. Each patch is computed from base, not from the canvas, so
    // overlapping areas do not coarsen each other.
    for (const Annotation &mark : annotations) {
        const auto *area = mark.kind.as<AnnotationKind::Pixelate>();
        if (!area) continue;
        const std::optional<Rect> r = pixelArea(area->rect, base.width(), base.height());
        if (!r) continue;
        std::optional<QImage> coarse;
        // The caller may supply a ready patch; with no provider, or an empty answer, it is
        // computed here.
        if (patch) coarse = patch(mark);
        if (!coarse || coarse->isNull()) coarse = pixelatedPatch(base, *r);
        if (!coarse) continue;
        // Without smoothing the squares keep hard edges even when the painter is scaled.
        drawImageTopLeft(*coarse, *r, ctx, Interpolation::none);
    }
    for (const Annotation &mark : annotations) {
        if (!mark.isPixelate()) draw(mark, ctx);
    }
}

void drawImageTopLeft(const QImage &image, const Rect &rect, QPainter &ctx, Interpolation interpolation)
{
    // Saving and restoring keeps the changed render hint from affecting what the caller draws
    // next.
    ctx.save();
    ctx.setRenderHint(QPainter::SmoothPixmapTransform, interpolation == Interpolation::high);
    ctx.drawImage(rect.toQt(), image);
    ctx.restore();
}

int defaultBlockSize(const Rect &rect)
{
    // A sixteenth of the side of a square with the same area, but at least 12. 640 × 360 gives 480
    // / 16 = 30; 160 × 90 gives 7.5 and so 12.
    const double side = std::sqrt(rect.width() * rect.height()) / 16;
    if (!std::isfinite(side)) return 12;
    // Limiting the value before the cast matters, as converting a double too large for int is
    // undefined.
    return std::max(12, int(std::min(side, 1.0e9)));
}

std::optional<QImage> pixelatedPatch(const QImage &image, const Rect &rect, std::optional<int> blockSize)
{
    const std::optional<Rect> r = pixelArea(rect, image.width(), image.height());
    if (!r) return std::nullopt;
    const QImage cut = image.copy(toPixels(*r));
    if (cut.isNull()) return std::nullopt;
    // A requested size of zero or less becomes 1, which keeps the divisions below valid.
    const int block = blockSize ? std::max(1, *blockSize) : defaultBlockSize(*r);
    const int w = int(r->width());
    const int h = int(r->height());
    // ceil(side / block) without forming side + block, which overflows for a very large block.
    const int smallWidth = 1 + (w - 1) / block;
    // With h = 100 and block = 30 this is 1 + 99 / 30 = 4 rows. Scaling back up spreads them
    // evenly, so the squares come out 25 pixels high, not 30.
    const int smallHeight = 1 + (h - 1) / block;
    // Smooth scaling down averages each block; scaling back up without smoothing makes each average
    // one flat square.
    const QImage small = cut.scaled(smallWidth, smallHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull()) return std::nullopt;
    QImage full = small.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (full.isNull()) return std::nullopt;
    full.setColorSpace(outputColorSpace(image.colorSpace()));
    return full;
}

void draw(const Annotation &annotation, QPainter &ctx)
{
    const double w = annotation.lineWidth;
    const RGBA c = annotation.color;
    ctx.save();
    ctx.setRenderHint(QPainter::Antialiasing, true);
    ctx.setRenderHint(QPainter::TextAntialiasing, true);
    // The tag tells which case is held, so as() for that same case cannot return null and is
    // dereferenced directly.
    switch (annotation.kind.tag()) {
    case AnnotationKind::Tag::arrow:
        drawArrow(*annotation.kind.as<AnnotationKind::Arrow>(), c, w, ctx);
        break;
    case AnnotationKind::Tag::rectangle:
        drawRectangle(*annotation.kind.as<AnnotationKind::Rectangle>(), c, w, ctx);
        break;
    case AnnotationKind::Tag::text: {
        const auto &text = *annotation.kind.as<AnnotationKind::Text>();
        // A font needs a positive, finite size; other text marks draw nothing, not even their
        // plate.
        if (!text.string.isEmpty() && text.fontSize > 0 && std::isfinite(text.fontSize)) {
            detail::drawText(text, c, ctx, monoFont(text.fontSize, true, ctx.device()));
        }
        break;
    }
    case AnnotationKind::Tag::marker:
        // The marker's own alpha is not used: every highlighter stroke is equally translucent.
        drawStroke(annotation.kind.as<AnnotationKind::Marker>()->points, c.withAlpha(kMarkerAlpha),
                   markerWidthFactor * w, ctx);
        break;
    case AnnotationKind::Tag::pen:
        drawStroke(annotation.kind.as<AnnotationKind::Pen>()->points, c, w, ctx);
        break;
    case AnnotationKind::Tag::pixelate:
        // Nothing to paint here: the coarse patch needs the base picture, which this function does
        // not receive.
        break;
    }
    ctx.restore();
}

std::optional<ArrowPaths> arrowPath(Point from, Point to, double width)
{
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Written as a negated comparison so that a NaN length is rejected too. Very short arrows have
    // no usable direction.
    if (!(length > 0.5) || !std::isfinite(length)) return std::nullopt;
    const QPointF u(dx / length, dy / length);
    const QPointF n(-u.y(), u.x());
    // The head length h grows with the width but takes at most 85% of the arrow. Width 4 gives
    // 16.8 for a length of 100 and 8.5 for a length of 10. s is half the head's breadth, measured
    // along the normal n.
    const double h = std::min(0.85 * length, std::max(12.0, 4.2 * width));
    const double s = 0.5 * h;
    const QPointF tip = to.toQt();
    const QPointF base = tip - h * u;

    ArrowPaths paths;
    paths.shaft.moveTo(from.toQt());
    paths.shaft.lineTo(base + 0.3 * h * u); // ends inside the head, so no gap shows at its notch
    paths.head.moveTo(tip);
    paths.head.lineTo(base + s * n);
    // The notch lies 0.18 h ahead of the back corners. The shaft ends at 0.3 h, so the two overlap
    // by 0.12 h.
    paths.head.lineTo(base + 0.18 * h * u);
    paths.head.lineTo(base - s * n);
    paths.head.closeSubpath();
    return paths;
}

QPainterPath markerPath(const std::vector<Point> &points)
{
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front().toQt());
    // Each recorded point becomes a control point and the curve runs through the midpoints, so
    // pieces join without a corner. For (0, 0), (10, 0), (10, 10) it goes to (5, 0), bends around
    // (10, 0) to (10, 5), and the closing line reaches (10, 10).
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF previous = points[i - 1].toQt();
        const QPointF mid = (previous + points[i].toQt()) / 2;
        path.quadTo(previous, mid);
    }
    // For a single point this is a line of zero length, which round caps draw as a dot.
    path.lineTo(points.back().toQt());
    return path;
}

QFont monoFont(double size, bool bold, const QPaintDevice *device)
{
    return detail::fontForFamily(QString::fromLatin1(faceFamily), size, bold, device);
}

QString detail::postScriptName(const QFont &font)
{
    // QRawFont gives the face Qt really matched, whereas QFont::family() only repeats the name
    // that was asked for.
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return {};
    return postScriptNameFromTable(raw.fontTable("name"));
}

QFont detail::fontForFamily(const QString &family, double size, bool bold, const QPaintDevice *device)
{
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : kDefaultDpi;
    // Converts pixels to points for the device: size 16 at 96 dpi is 12 points, which Qt renders
    // as 16 pixels again.
    const double points = size * 72.0 / dpi;
    const auto sized = [&](QFont font) {
        font.setPointSizeF(points);
        // Unhinted advances are exactly the face's 0.6 em, which the text box estimate counts on.
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    };

    QFont named(family);
    named.setWeight(bold ? QFont::Bold : QFont::Normal);
    named.setStyle(QFont::StyleNormal);
    named = sized(named);
    // Bold and regular can resolve to different faces, so each is confirmed separately.
    const QString key = family + (bold ? QStringLiteral("|bold") : QStringLiteral("|regular"));
    {
        QMutexLocker lock(&gConfirmedMutex);
        if (gConfirmedFaces.contains(key)) return named;
    }
    // Qt silently substitutes another font for a missing family, so the real face name is checked.
    // The lock is not held meanwhile; two threads may both do the check, and inserting the same
    // key twice changes nothing.
    if (postScriptName(named).startsWith(QLatin1String(facePrefix))) {
        QMutexLocker lock(&gConfirmedMutex);
        gConfirmedFaces.insert(key);
        return named;
    }
    // The system's fixed-pitch font stands in, at the same size. It is not remembered, so the next
    // call looks for the named face again.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (fixed.family().isEmpty()) return named;
    return sized(fixed);
}

void detail::drawText(const AnnotationKind::Text &text, RGBA color, QPainter &ctx, const QFont &font)
{
    if (text.string.isEmpty()) return;
    const double f = text.fontSize;
    // The same estimate as in Annotation::bounds(), so the plate fills exactly the box used for
    // hit testing.
    const Rect box(text.origin, TextMetrics::estimatedSize(text.string, f));
    const double radius = 0.16 * f;

    ctx.save();
    ctx.setRenderHint(QPainter::Antialiasing, true);
    // Dark text gets the light plate and brighter text the dark one, so the text stands out on any
    // capture.
    const RGBA plate = color.luminance() < 0.25 ? kLightPlate : kDarkPlate;
    QPainterPath platePath;
    platePath.setFillRule(Qt::WindingFill);
    platePath.addRoundedRect(box.toQt(), radius, radius);
    ctx.fillPath(platePath, plate.color());
    // A bar in the text colour along the left edge, shortened by the radius at both ends to stay
    // clear of the rounded corners. At size 20 it is 2.2 wide and leaves 3.2 free at each end.
    ctx.fillRect(QRectF(box.minX(), box.minY() + radius, std::max(0.11 * f, 2.0), box.height() - 2 * radius),
                 color.color());

    // Measured for the painter's device, so the metrics use the same resolution as the text drawn
    // below.
    const QFontMetricsF metrics = ctx.device() ? QFontMetricsF(font, ctx.device()) : QFontMetricsF(font);
    const double ascent = metrics.ascent();
    const double descent = metrics.descent();
    ctx.setFont(font);
    ctx.setPen(color.color());
    const QStringList lines = TextMetrics::lines(text.string);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // A CR LF pair stays inside its line as one character; it has nothing to show.
        line.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        // Only the drawing is skipped; i still advances, so an empty line keeps its row.
        if (line.isEmpty()) continue;
        // Centres ascent plus descent within the row. At size 20 a row is 26.4 high; with ascent
        // 15 and descent 5 the gap above is 3.2, so the first baseline is 5.6 + 3.2 + 15 = 23.8
        // below the box top and the next one 26.4 lower.
        const double baseline = box.minY() + TextMetrics::paddingY * f + double(i) * TextMetrics::lineHeight * f +
                                (TextMetrics::lineHeight * f - (descent + ascent)) / 2 + ascent;
        ctx.drawText(QPointF(box.minX() + TextMetrics::paddingX * f, baseline), line);
    }
    ctx.restore();
}

namespace {
bool isOpaque(const QImage &image)
{
    if (!image.hasAlphaChannel()) return true;
    // The scan below reads 32-bit pixels with alpha in the top byte. Other formats with alpha
    // count as not opaque, which merely keeps their alpha channel.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32) {
        return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Combining a row with AND leaves the top byte at 0xFF only if every pixel in it is
        // opaque, so one test per row is enough.
        QRgb all = 0xFF000000u;
        for (int x = 0; x < image.width(); ++x)
            all &= row[x];
        if ((all & 0xFF000000u) != 0xFF000000u) return false;
    }
    return true;
}
} // namespace

std::optional<QByteArray> pngData(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    // An opaque picture written without its alpha channel is the same picture in a smaller file,
    // and it is written faster.
    const QImage picture =
        image.hasAlphaChannel() && isOpaque(image) ? image.convertToFormat(QImage::Format_RGB32) : image;
    // The conversion allocates a new picture and yields a null one if that fails.
    if (picture.isNull()) return std::nullopt;
    return PngEncoder::encode(picture);
}

void raiseDecodeLimit()
{
    static std::once_flag raised;
    std::call_once(raised, [] {
        // A limit of 0 means unlimited in Qt, and a higher limit may already be set; neither is
        // lowered.
        if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kDecodeLimitMiB) {
            QImageReader::setAllocationLimit(kDecodeLimitMiB);
        }
    });
}

std::optional<QImage> image(const QByteArray &fromPNG)
{
    // Must come before the read, which checks the picture's size against the limit.
    raiseDecodeLimit();
    if (fromPNG.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(fromPNG);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    // The format is recognised from the bytes, so other formats Qt can read decode too, whatever
    // the parameter is called.
    reader.setDecideFormatFromContent(true);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) return std::nullopt;
    return decoded;
}

} // namespace lumenframe::AnnotationRenderer

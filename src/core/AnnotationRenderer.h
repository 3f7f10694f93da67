#pragma once

// Turns a capture plus its marks into pixels, and encodes and decodes PNG.
//
// Pure functions on QImage/QPainter with no state of their own. They use no QPixmap, no widgets and
// nothing tied to the GUI thread, so the editor may call them from a worker (copy, save, upload of a
// big capture) while the canvas calls drawComposite on the GUI thread.
//
// All drawing assumes a painter whose user space is in image pixels with the origin at the top-left
// and y growing downward, which is QPainter's own orientation on a QImage; the canvas sets up its
// zoom transform before calling drawComposite or draw.

#include "Annotation.h"
#include "EditorState.h"

#include <QByteArray>
#include <QColorSpace>
#include <QFont>
#include <QImage>
#include <QPainterPath>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QPaintDevice;

namespace lumenframe {

namespace AnnotationRenderer {

// A marker stroke is drawn this many times its line width.
inline constexpr double markerWidthFactor = 5;

// Every bitmap made here: 8 bits per component with premultiplied alpha, the format QPainter draws
// fastest into.
inline constexpr QImage::Format bitmapFormat = QImage::Format_ARGB32_Premultiplied;

// The PostScript names of the annotation text faces; a face whose PostScript name does not start
// with facePrefix is not ours and gives way to the fixed-pitch system font.
inline constexpr const char *boldFace = "JetBrainsMono-Bold";
inline constexpr const char *regularFace = "JetBrainsMono-Regular";
inline constexpr const char *facePrefix = "JetBrainsMono";
inline constexpr const char *faceFamily = "JetBrains Mono";

enum class Interpolation { none, high };

// Returns a ready pixelation patch for a pixelation mark, or nothing to have it computed.
using PatchProvider = std::function<std::optional<QImage>(const Annotation &)>;

struct ArrowPaths {
    QPainterPath shaft;
    QPainterPath head;
};

// The base image with every mark drawn in, cut to the state's crop; nothing when a bitmap cannot be
// made. A crop that misses the image or is thinner than a pixel once cut to it is ignored.
std::optional<QImage> flatten(const QImage &image, const EditorState &state);

// A transparent bitmap in bitmapFormat, tagged with `colorSpace` when that is usable, else sRGB.
std::optional<QImage> makeContext(int width, int height, const QColorSpace &colorSpace = {});

// The colour space bitmaps made for `image` get: its own when usable, else sRGB.
QColorSpace outputColorSpace(const QColorSpace &imageSpace);

// Draws the base image and the marks. Pixelations are drawn first, straight onto the base, so they
// always lie under every other mark whatever their place in the list.
void drawComposite(const QImage &base, const std::vector<Annotation> &annotations, QPainter &ctx,
                   const PatchProvider &patch = {});

void drawImageTopLeft(const QImage &image, const Rect &rect, QPainter &ctx, Interpolation interpolation);

// `rect` of `image` coarsened into flat blocks of `blockSize` pixels (defaultBlockSize when absent).
std::optional<QImage> pixelatedPatch(const QImage &image, const Rect &rect, std::optional<int> blockSize = {});

int defaultBlockSize(const Rect &rect);

// Draws one mark; pixelations are drawn by drawComposite only.
void draw(const Annotation &annotation, QPainter &ctx);

// Nothing when the arrow is too short to show.
std::optional<ArrowPaths> arrowPath(Point from, Point to, double width);

// The smoothed path through the points of a marker or pen stroke.
QPainterPath markerPath(const std::vector<Point> &points);

// The annotation text font at `size` pixels of `device` (a QImage's 96 dpi when absent).
QFont monoFont(double size, bool bold, const QPaintDevice *device = nullptr);

// The image as PNG bytes.
std::optional<QByteArray> pngData(const QImage &image);

// The first image decoded from the bytes, in any format the image reader knows.
std::optional<QImage> image(const QByteArray &fromPNG);

// Lets every image reader of the process decode pictures as large as an 8K capture, which Qt's
// default allocation limit refuses. image() calls it; other readers of capture files call it first.
void raiseDecodeLimit();

namespace detail {
// The face lookup behind monoFont, for a given family: the family's face when its PostScript name
// starts with facePrefix, else the fixed-pitch system font at the same size.
QFont fontForFamily(const QString &family, double size, bool bold, const QPaintDevice *device);
// The PostScript name of the face a font resolves to, or an empty string.
QString postScriptName(const QFont &font);
// Text drawing with a given font, so the fallback face can be drawn and checked on purpose.
void drawText(const AnnotationKind::Text &text, RGBA color, QPainter &ctx, const QFont &font);
} // namespace detail

} // namespace AnnotationRenderer

} // namespace lumenframe

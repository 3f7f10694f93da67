#pragma once

// A PNG writer for captures that must not hold the capture up: the rows are filtered and deflated in
// bands on several threads, and the bands are joined into one zlib stream. The files are ordinary
// 8-bit RGB or RGBA PNGs that any viewer reads, with the image's colour space, resolution and text.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace lumenframe::PngEncoder {

// Nothing for a null image or when memory runs out. Images with more than 8 bits per channel, or with
// a palette or grey levels, are written by Qt's own writer so nothing of them is lost.
std::optional<QByteArray> encode(const QImage &image);

// The same in exactly `bands` bands (at least one, at most one per row), whatever the machine's cores.
// Exposed for tests, so every band boundary can be checked on any machine.
std::optional<QByteArray> encode(const QImage &image, int bands);

// Rows per band: small enough that every thread gets work on a screenshot, large enough that starting
// each band's compressor afresh costs next to nothing in file size. Exposed for tests.
int bandCount(int width, int height);

} // namespace lumenframe::PngEncoder

#pragma once

#include <QByteArray>
#include <QImage>

namespace lumenframe::test {

// A photo-like image: smooth gradients with a little deterministic noise, so PNG compresses it
// poorly and JPEG well, as it does real screen content with pictures on it.
QImage photoLike(int width, int height, quint32 seed = 1);

// Pure noise: neither PNG nor JPEG can make it small.
QImage noise(int width, int height, quint32 seed = 1);

QByteArray pngBytes(const QImage &image);

// The PNG of image, padded with a private ancillary chunk to exactly `total` bytes (at least the
// plain PNG's size plus 12), so the limit can be met to the byte.
QByteArray pngOfSize(const QImage &image, qint64 total);

} // namespace lumenframe::test

#pragma once

#include <QByteArray>
#include <QImage>

namespace lumenframe {

// A capture read back from the history: the file's bytes as they are, and the picture they decode to.
struct StoredCapture {
    QByteArray png;
    QImage image;
};

} // namespace lumenframe

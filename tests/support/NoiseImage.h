#pragma once

// A picture of random pixels: the worst case for PNG, so its encode takes a while.

#include <QImage>

namespace lumenframe::test {

inline QImage noise(int w, int h, quint32 seed = 12345)
{
    QImage image(w, h, QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

} // namespace lumenframe::test

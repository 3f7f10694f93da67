#pragma once

// Turns 32-bit screen pixels (xRGB in memory order B, G, R, x; full range) into the writer's pictures:
// yuv420p, BT.709 limited range, at the writer's size.
//
// A picture of the screen's own size (or one pixel larger, the odd column or row left off) is
// converted pixel for pixel by our own loops: three times as fast as the general scaler, and exact,
// where the scaler's fast mode drifts by a fraction of a pixel across a wide screen and greys out
// one-pixel detail (text) on its right side. Pictures that must be scaled go through the scaler.

#include <QSize>

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace lumenframe::platform {

class YuvConverter {
public:
    // Throws std::runtime_error when the scaler cannot turn `input` into `output`.
    YuvConverter(QSize input, QSize output);
    ~YuvConverter();
    YuvConverter(const YuvConverter &) = delete;
    YuvConverter &operator=(const YuvConverter &) = delete;

    // Whether pictures are converted pixel for pixel, without the scaler.
    bool exact() const { return m_scaler == nullptr; }

    // Fills `frame` (writable, yuv420p of the output size) from `pixels`, `stride` bytes a line, of
    // the input size.
    void convert(const uint8_t *pixels, int stride, AVFrame *frame) const;

private:
    QSize m_input;
    QSize m_output;
    SwsContext *m_scaler = nullptr;
};

} // namespace lumenframe::platform

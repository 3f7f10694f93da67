#include "YuvConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <stdexcept>

namespace lumenframe::platform {

namespace {

// BT.709 in 15-bit fixed point, scaled to limited range (219 steps of luma, 224 of chroma). The chroma
// rows sum to zero, so a grey keeps its chroma at 128 exactly.
constexpr int shift = 15;
constexpr int yr = 5983, yg = 20127, yb = 2032;
constexpr int ur = -3298, ug = -11094, ub = 14392;
constexpr int vr = 14392, vg = -13073, vb = -1319;

constexpr int luma(int r, int g, int b) { return (yr * r + yg * g + yb * b + (16 << shift) + (1 << (shift - 1))) >> shift; }

// Two lines of pixels into two lines of luma and one of each chroma, from the average of each 2x2
// square. Written for the vectoriser: lanes of 32 bits, the four pixels' red and blue summed in the
// two halves of one word.
[[gnu::always_inline]] inline void linePair(const uint32_t *a, const uint32_t *b, int width, uint8_t *ya,
                                            uint8_t *yb_, uint8_t *u, uint8_t *v)
{
    for (int x = 0; x < width; ++x) {
        const uint32_t p = a[x];
        ya[x] = uint8_t(luma(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)));
    }
    for (int x = 0; x < width; ++x) {
        const uint32_t p = b[x];
        yb_[x] = uint8_t(luma(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)));
    }
    for (int x = 0; x < width / 2; ++x) {
        const uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
        const uint32_t rb = (p0 & 0xff00ff) + (p1 & 0xff00ff) + (p2 & 0xff00ff) + (p3 & 0xff00ff);
        const uint32_t g4 = ((p0 >> 8) & 0xff) + ((p1 >> 8) & 0xff) + ((p2 >> 8) & 0xff) + ((p3 >> 8) & 0xff);
        const int r = int(rb >> 16), g = int(g4), bl = int(rb & 0xffff);
        // Sums of four: two more bits to shift away.
        u[x] = uint8_t((ur * r + ug * g + ub * bl + (128 << (shift + 2)) + (1 << (shift + 1))) >> (shift + 2));
        v[x] = uint8_t((vr * r + vg * g + vb * bl + (128 << (shift + 2)) + (1 << (shift + 1))) >> (shift + 2));
    }
}

[[gnu::always_inline]] inline void convertOn(const uint8_t *pixels, int stride, int width, int height,
                                             AVFrame *frame)
{
    for (int y = 0; y + 1 < height; y += 2) {
        linePair(reinterpret_cast<const uint32_t *>(pixels + size_t(y) * size_t(stride)),
                 reinterpret_cast<const uint32_t *>(pixels + size_t(y + 1) * size_t(stride)), width,
                 frame->data[0] + size_t(y) * size_t(frame->linesize[0]),
                 frame->data[0] + size_t(y + 1) * size_t(frame->linesize[0]),
                 frame->data[1] + size_t(y / 2) * size_t(frame->linesize[1]),
                 frame->data[2] + size_t(y / 2) * size_t(frame->linesize[2]));
    }
}

void convertPortable(const uint8_t *pixels, int stride, int width, int height, AVFrame *frame)
{
    convertOn(pixels, stride, width, height, frame);
}

using Convert = void (*)(const uint8_t *, int, int, int, AVFrame *);

#if defined(__x86_64__)
[[gnu::target("avx2")]] void convertWide(const uint8_t *pixels, int stride, int width, int height, AVFrame *frame)
{
    convertOn(pixels, stride, width, height, frame);
}

Convert chooseConvert() { return __builtin_cpu_supports("avx2") ? convertWide : convertPortable; }
#else
Convert chooseConvert() { return convertPortable; }
#endif

} // namespace

YuvConverter::YuvConverter(QSize input, QSize output) : m_input(input), m_output(output)
{
    const bool even = output.width() % 2 == 0 && output.height() % 2 == 0 && !output.isEmpty();
    const bool nearlySame = input.width() - output.width() >= 0 && input.width() - output.width() <= 1 &&
                            input.height() - output.height() >= 0 && input.height() - output.height() <= 1;
    if (even && nearlySame) return;
    m_scaler = sws_getContext(input.width(), input.height(), AV_PIX_FMT_BGR0, output.width(), output.height(),
                              AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler) throw std::runtime_error("The screen can't be read: unsupported size");
    // Full-range RGB in, BT.709 limited range out, as the file's tags say.
    sws_setColorspaceDetails(m_scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                             0, 1 << 16, 1 << 16);
}

YuvConverter::~YuvConverter() { sws_freeContext(m_scaler); }

void YuvConverter::convert(const uint8_t *pixels, int stride, AVFrame *frame) const
{
    if (m_scaler) {
        const uint8_t *planes[1] = {pixels};
        const int strides[1] = {stride};
        sws_scale(m_scaler, planes, strides, 0, m_input.height(), frame->data, frame->linesize);
        return;
    }
    static const Convert convertPixels = chooseConvert();
    convertPixels(pixels, stride, m_output.width(), m_output.height(), frame);
}

} // namespace lumenframe::platform

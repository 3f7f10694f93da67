// Screen pixels into the writer's yuv420p BT.709 limited range: colours, sharpness across a wide
// screen, odd sizes, and the scaler for pictures that must shrink.

#include "TestEnv.h"
#include "YuvConverter.h"

#include <QImage>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using namespace lumenframe::platform;

namespace {

struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

Frame makeFrame(int width, int height)
{
    Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

// 32-bit screen pixels (0x00RRGGBB), `stride` bytes a line, from a colour per position.
struct Screen {
    int width, height, stride;
    std::vector<uint8_t> bytes;
    Screen(int w, int h, const std::function<uint32_t(int, int)> &colour, int padding = 0)
        : width(w), height(h), stride(w * 4 + padding), bytes(size_t(stride) * size_t(h), 0xee)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t *>(bytes.data() + size_t(y) * size_t(stride))[x] = colour(x, y);
    }
};

int at(const AVFrame *f, int plane, int x, int y) { return f->data[plane][size_t(y) * size_t(f->linesize[plane]) + size_t(x)]; }

} // namespace

TEST(YuvConverter, ColoursBecomeBt709LimitedRange)
{
    struct Case {
        const char *name;
        uint32_t rgb;
        int y, u, v;
    };
    // Y = 16 + 219 (0.2126 R + 0.7152 G + 0.0722 B); U and V 128 + 224 times the colour differences.
    const Case cases[] = {
        {"black", 0x000000, 16, 128, 128}, {"white", 0xffffff, 235, 128, 128}, {"grey", 0x808080, 126, 128, 128},
        {"red", 0xff0000, 63, 102, 240},   {"green", 0x00ff00, 173, 42, 26},   {"blue", 0x0000ff, 32, 240, 118},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Screen screen(64, 32, [&](int, int) { return c.rgb; });
        YuvConverter converter(QSize(64, 32), QSize(64, 32));
        ASSERT_TRUE(converter.exact());
        Frame frame = makeFrame(64, 32);
        converter.convert(screen.bytes.data(), screen.stride, frame.get());
        for (const auto &[x, y] : {std::pair{0, 0}, std::pair{63, 31}, std::pair{17, 9}}) {
            EXPECT_NEAR(at(frame.get(), 0, x, y), c.y, 1) << x << "," << y;
            EXPECT_NEAR(at(frame.get(), 1, x / 2, y / 2), c.u, 1);
            EXPECT_NEAR(at(frame.get(), 2, x / 2, y / 2), c.v, 1);
        }
        if (c.rgb == 0x808080 || c.rgb == 0xffffff || c.rgb == 0) {
            // A grey has no colour at all.
            EXPECT_EQ(at(frame.get(), 1, 5, 5), 128);
            EXPECT_EQ(at(frame.get(), 2, 5, 5), 128);
        }
    }
}

TEST(YuvConverter, OnePixelDetailStaysSharpAcrossAWideScreen)
{
    // Black and white columns one pixel wide, as the stems of small text are: every column of the
    // picture keeps its own luma, at the right edge of a 1080p screen as at the left.
    const Screen screen(1920, 1080, [](int x, int) { return x % 2 ? 0xffffffu : 0u; }, 64);
    YuvConverter converter(QSize(1920, 1080), QSize(1920, 1080));
    Frame frame = makeFrame(1920, 1080);
    converter.convert(screen.bytes.data(), screen.stride, frame.get());
    for (int y : {0, 539, 1079}) {
        for (int x = 0; x < 1920; ++x)
            ASSERT_NEAR(at(frame.get(), 0, x, y), x % 2 ? 235 : 16, 1) << x << "," << y;
    }
    // Each 2x2 square is half white: its chroma is a grey's.
    EXPECT_EQ(at(frame.get(), 1, 959, 539), 128);
    EXPECT_EQ(at(frame.get(), 2, 959, 539), 128);

    // The picture's right edge as the file holds it (luma, eight times enlarged), to look at.
    QImage edge(64 * 8, 32 * 8, QImage::Format_Grayscale8);
    for (int y = 0; y < edge.height(); ++y)
        for (int x = 0; x < edge.width(); ++x)
            edge.scanLine(y)[x] = uint8_t(at(frame.get(), 0, 1920 - 64 + x / 8, 500 + y / 8));
    EXPECT_TRUE(edge.save(lumenframe::test::outputDir() + QStringLiteral("/recording-picture-right-edge.png")));
}

TEST(YuvConverter, ChromaIsTheAverageOfEachSquare)
{
    // Red left of column 10, blue from it on; a square of red over blue where the rows change colour.
    const Screen screen(32, 8, [](int x, int y) { return y == 4 ? 0x0000ffu : x < 10 ? 0xff0000u : 0x0000ffu; });
    YuvConverter converter(QSize(32, 8), QSize(32, 8));
    Frame frame = makeFrame(32, 8);
    converter.convert(screen.bytes.data(), screen.stride, frame.get());
    EXPECT_NEAR(at(frame.get(), 2, 4, 0), 240, 1);  // red
    EXPECT_NEAR(at(frame.get(), 2, 5, 0), 118, 1);  // blue
    EXPECT_NEAR(at(frame.get(), 1, 4, 0), 102, 1);
    EXPECT_NEAR(at(frame.get(), 1, 5, 0), 240, 1);
    // Rows 4 (blue) and 5 (red) at columns 0-1: half and half.
    EXPECT_NEAR(at(frame.get(), 1, 0, 2), (102 + 240) / 2, 1);
    EXPECT_NEAR(at(frame.get(), 2, 0, 2), (240 + 118) / 2, 1);
}

TEST(YuvConverter, AnOddAreaLeavesItsLastColumnAndRowOff)
{
    // An area one pixel wider and taller than the even picture it makes: the picture is its top left,
    // pixel for pixel, not the whole area squeezed (which would blur all of it).
    const Screen screen(641, 361, [](int x, int y) { return x == 640 || y == 360 ? 0xff0000u : x % 2 ? 0xffffffu : 0u; });
    YuvConverter converter(QSize(641, 361), QSize(640, 360));
    EXPECT_TRUE(converter.exact());
    Frame frame = makeFrame(640, 360);
    converter.convert(screen.bytes.data(), screen.stride, frame.get());
    for (int x = 0; x < 640; ++x)
        ASSERT_NEAR(at(frame.get(), 0, x, 359), x % 2 ? 235 : 16, 1) << x;
    EXPECT_EQ(at(frame.get(), 2, 319, 179), 128);
}

TEST(YuvConverter, APictureThatMustShrinkIsScaled)
{
    const Screen screen(3840, 2160, [](int x, int) { return x < 1920 ? 0xffffffu : 0x0000ffu; });
    YuvConverter converter(QSize(3840, 2160), QSize(1920, 1080));
    EXPECT_FALSE(converter.exact());
    Frame frame = makeFrame(1920, 1080);
    converter.convert(screen.bytes.data(), screen.stride, frame.get());
    EXPECT_NEAR(at(frame.get(), 0, 100, 500), 235, 1);
    EXPECT_NEAR(at(frame.get(), 0, 1800, 500), 32, 1);
    EXPECT_NEAR(at(frame.get(), 1, 900, 250), 240, 1);
}

// PNG encoding of a flattened 2880 × 1800 screenshot: pngData against Qt's default image writer.

#include "AnnotationRenderer.h"
#include "GuiBenchMain.h"
#include "ScreenshotLike.h"

#include <QBuffer>
#include <QImageWriter>

#include <benchmark/benchmark.h>

using namespace lumenframe;

namespace {

// What callers hand to the encoder: a flattened capture (premultiplied ARGB, every pixel opaque).
const QImage &flattened()
{
    // Built on the first call and kept. Each benchmark calls this before its loop, so neither
    // drawing nor flattening the picture is timed.
    static const QImage image = *AnnotationRenderer::flatten(bench::screenshotLike(2880, 1800), EditorState());
    return image;
}

void BM_PngData(benchmark::State &state)
{
    const QImage &image = flattened();
    qint64 bytes = 0;
    for (auto _ : state) {
        std::optional<QByteArray> png = AnnotationRenderer::pngData(image);
        // Holds the last iteration's size. An encoder that returns nothing leaves 0, so a KiB
        // counter of 0 marks a failed encode, whose time means nothing.
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["KiB"] = double(bytes) / 1024;
}
BENCHMARK(BM_PngData)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_QtDefaultWriter(benchmark::State &state)
{
    const QImage &image = flattened();
    qint64 bytes = 0;
    for (auto _ : state) {
        // A fresh array each time, so growing the output is part of the measured cost and every
        // size is that of one PNG.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        bytes = png.size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["KiB"] = double(bytes) / 1024;
}
BENCHMARK(BM_QtDefaultWriter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DecodePng(benchmark::State &state)
{
    // Encoded once, outside the loop, so only decoding is timed. The input is pngData's own
    // output, not that of Qt's writer.
    const QByteArray png = *AnnotationRenderer::pngData(flattened());
    for (auto _ : state) {
        std::optional<QImage> image = AnnotationRenderer::image(png);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) { return bench::runGuiBenchmarks(argc, argv); }

// flatten on a 2880 × 1800 capture with 20 marks, 3 of them pixelations.

#include "AnnotationRenderer.h"
#include "GuiBenchMain.h"
#include "ScreenshotLike.h"
#include "TwentyMarks.h"

#include <benchmark/benchmark.h>

using namespace lumenframe;

namespace {

// The capture and the document are built once, before the loop, so the timings leave out making
// them.
void BM_Flatten(benchmark::State &state)
{
    const QImage capture = bench::screenshotLike(2880, 1800);
    const EditorState document = bench::twentyMarks(2880, 1800);
    for (auto _ : state) {
        // The result is declared inside the loop body, so releasing the flattened image at the end
        // of each pass is timed as well.
        std::optional<QImage> out = AnnotationRenderer::flatten(capture, document);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FlattenWithCrop(benchmark::State &state)
{
    const QImage capture = bench::screenshotLike(2880, 1800);
    EditorState document = bench::twentyMarks(2880, 1800);
    // The crop is set once on a local copy, before timing starts, and every pass flattens with the
    // same rectangle.
    document.crop = Rect(100.5, 80.25, 2400, 1500);
    for (auto _ : state) {
        std::optional<QImage> out = AnnotationRenderer::flatten(capture, document);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FlattenWithCrop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) { return bench::runGuiBenchmarks(argc, argv); }

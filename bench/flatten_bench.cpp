// flatten on a 2880 × 1800 capture with 20 marks, 3 of them pixelations.

#include "AnnotationRenderer.h"
#include "GuiBenchMain.h"
#include "ScreenshotLike.h"


#include <benchmark/benchmark.h>

using namespace lumenframe;

namespace {

EditorState twentyMarks(double w, double h)
{
    std::vector<Annotation> marks;
    const RGBA colours[] = {Palette::danger, Palette::cyan, Palette::yellow, Palette::green, Palette::void_};
    for (int i = 0; i < 17; ++i) {
        const RGBA c = colours[i % 5];
        const double x = w * (0.05 + 0.05 * i);
        const double y = h * (0.1 + 0.04 * i);
        switch (i % 5) {
        case 0:
            marks.emplace_back(AnnotationKind::arrow({x, y}, {x + 300, y + 180}), c, 6);
            break;
        case 1:
            marks.emplace_back(AnnotationKind::rectangle({x, y, 420, 260}), c, 5);
            break;
        case 2:
            marks.emplace_back(AnnotationKind::text({x, y}, QStringLiteral("Look here\nand here"), 36), c, 4);
            break;
        case 3: {
            std::vector<Point> stroke;
            for (int k = 0; k < 60; ++k)
                stroke.push_back({x + k * 8, y + (k % 7) * 3});
            marks.emplace_back(AnnotationKind::marker(stroke), c, 5);
            break;
        }
        default: {
            std::vector<Point> stroke;
            for (int k = 0; k < 120; ++k)
                stroke.push_back({x + k * 3, y + (k % 11) * 4});
            marks.emplace_back(AnnotationKind::pen(stroke), c, 4);
            break;
        }
        }
    }
    marks.emplace_back(AnnotationKind::pixelate({w * 0.1, h * 0.2, 600, 300}), Palette::danger, 4);
    marks.emplace_back(AnnotationKind::pixelate({w * 0.5, h * 0.5, 900, 500}), Palette::danger, 4);
    marks.emplace_back(AnnotationKind::pixelate({w * 0.7, h * 0.1, 300, 200}), Palette::danger, 4);
    return EditorState(std::move(marks));
}

void BM_Flatten(benchmark::State &state)
{
    const QImage capture = bench::screenshotLike(2880, 1800);
    const EditorState document = twentyMarks(2880, 1800);
    for (auto _ : state) {
        std::optional<QImage> out = AnnotationRenderer::flatten(capture, document);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FlattenWithCrop(benchmark::State &state)
{
    const QImage capture = bench::screenshotLike(2880, 1800);
    EditorState document = twentyMarks(2880, 1800);
    document.crop = Rect(100.5, 80.25, 2400, 1500);
    for (auto _ : state) {
        std::optional<QImage> out = AnnotationRenderer::flatten(capture, document);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FlattenWithCrop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) { return bench::runGuiBenchmarks(argc, argv); }

// The time to take a still of a 1920x1080 display, beside the bare MIT-SHM read of the same area in
// the same run (the floor: the server copying the pixels into shared memory).
//
// Runs on its own Xvfb, started here and ended by its pid, so that the figures do not depend on the
// desktop it is started from.
#include "ScreenCapturer.h"
#include "ShmImageReader.h"
#include "X11Connection.h"
#include "XvfbServer.h"
#include "capture/CaptureService.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace lumenframe;

namespace {

const QRect displayArea(0, 0, 1920, 1080);

void BM_BareShmRead(benchmark::State &state)
{
    xcb_connection_t *c = platform::x11::connection();
    platform::ShmImageReader reader(c);
    if (!reader.usesSharedMemory()) state.SkipWithError("no MIT-SHM");
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(reader.readInPlace(platform::x11::root(c), displayArea));
    }
}
BENCHMARK(BM_BareShmRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PlatformDisplayStill(benchmark::State &state)
{
    platform::ScreenCapturer &capturer = platform::screenCapturer();
    const QList<platform::CaptureDisplay> displays = capturer.displays();
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QImage still = capturer.captureDisplay(displays.first());
        benchmark::DoNotOptimize(still.constBits());
    }
}
BENCHMARK(BM_PlatformDisplayStill)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What "Capture Screen" costs end to end: the display list, the pointer, the still.
void BM_CaptureScreenUnderMouse(benchmark::State &state)
{
    CaptureService service;
    for (auto _ : state) {
        // The application's event loop turns between two captures; so does this one, untimed.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        DisplayShot shot = QCoro::waitFor(service.captureScreenUnderMouse());
        if (shot.image.size() != displayArea.size()) state.SkipWithError("unexpected still size");
        benchmark::DoNotOptimize(shot.image.constBits());
    }
}
BENCHMARK(BM_CaptureScreenUnderMouse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    bench::XvfbServer xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "capture_bench: could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

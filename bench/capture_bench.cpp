// The time to take a still of a 1920x1080 display, beside the bare MIT-SHM read of the same area in
// the same run (the floor: the server copying the pixels into shared memory); and what leaving one of
// our windows out costs a still and a recording's frame, over a background named by a wallpaper
// property and over one painted on the root without it.
//
// Runs on its own Xvfb, started here and ended by its pid, so that the figures do not depend on the
// desktop it is started from.
#include "OwnWindowEraser.h"
#include "ScreenCapturer.h"
#include "ShmImageReader.h"
#include "X11Connection.h"
#include "XvfbServer.h"
#include "capture/CaptureService.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QWidget>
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

// Stills of the first display through the platform capturer, the events between them untimed.
void captureFirstDisplay(benchmark::State &state)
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

void BM_PlatformDisplayStill(benchmark::State &state) { captureFirstDisplay(state); }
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

// Lets the window system show what was asked of it.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// Our window (a settings-sized one) over the desktop, whose background is painted on the root without
// a wallpaper property (argument 0) or named by one (argument 1).
struct OwnWindowOverDesktop {
    xcb_connection_t *c = platform::x11::connection();
    xcb_window_t root = platform::x11::root(c);
    xcb_pixmap_t wallpaper = XCB_NONE;
    QWidget window;

    explicit OwnWindowOverDesktop(bool named)
    {
        const uint32_t pixel = 0x3070a0;
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        if (named) {
            wallpaper = xcb_generate_id(c);
            xcb_create_pixmap(c, platform::x11::screen(c)->root_depth, wallpaper, root, 1920, 1080);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, platform::x11::atom(c, "_XROOTPMAP_ID"),
                                XCB_ATOM_PIXMAP, 32, 1, &wallpaper);
        }
        window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        window.setGeometry(560, 240, 800, 600);
        window.show();
        settle(300);
    }
    ~OwnWindowOverDesktop()
    {
        window.hide();
        if (wallpaper != XCB_NONE) {
            xcb_delete_property(c, root, platform::x11::atom(c, "_XROOTPMAP_ID"));
            xcb_free_pixmap(c, wallpaper);
        }
        QCoreApplication::processEvents();
    }
};

void BM_PlatformDisplayStillUnderOurWindow(benchmark::State &state)
{
    OwnWindowOverDesktop desktop(state.range(0) == 1);
    captureFirstDisplay(state);
}
BENCHMARK(BM_PlatformDisplayStillUnderOurWindow)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// A recording's frame: leaving our recording panel out of a whole-display picture, on the recorder's
// own connection, with the background window kept between frames.
void BM_RecordingFrameLeavesOutOurPanel(benchmark::State &state)
{
    OwnWindowOverDesktop desktop(state.range(0) == 1);
    desktop.window.setGeometry(745, 996, 430, 60);
    settle(100);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = platform::x11::root(c);
    platform::CompositorWatch compositor(c);
    platform::OwnWindowEraser eraser(c, true, true, &compositor);
    QImage frame(displayArea.size(), QImage::Format_RGB32);
    const QSet<xcb_window_t> own{xcb_window_t(desktop.window.winId())};
    for (auto _ : state) {
        const QList<platform::RootChild> children = platform::rootChildren(c, root);
        benchmark::DoNotOptimize(eraser.erase(frame, displayArea, children, own));
    }
    xcb_disconnect(c);
}
BENCHMARK(BM_RecordingFrameLeavesOutOurPanel)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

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

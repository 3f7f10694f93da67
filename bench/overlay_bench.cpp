// How fast the selection overlay answers:
//  - hot key to overlay: from the XTest press of the Capture Area hot key (⌥⌘4, Ctrl+Alt+4 here) to the
//    overlay window mapped and to its first painted pixel on screen, taken the way the application
//    takes it (hot key, stills of every display, window list, overlay), seen by another client;
//  - one pointer move: the mouse event and the repaint it causes, flushed to the server, on a
//    1920x1080 and a 3840x2160 display.
//
// Each display size runs in a child process on its own Xvfb, started there and ended by its pid.
#include "Hotkeys.h"
#include "X11Connection.h"
#include "XvfbServer.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"
#include "capture/SelectionOverlayView.h"
#include "capture/WindowList.h"
#include "keys/HotkeyCenter.h"
#include "theme/FontRegistry.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumenframe;
using Clock = std::chrono::steady_clock;

namespace {

std::string screenSize = "1920x1080";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The application's road from the hot key to the overlay.
QCoro::Task<> openOverlay(CaptureService &capture, OverlayController &overlay, bool &busy)
{
    busy = true;
    const QList<DisplayShot> shots = co_await capture.captureAllDisplays();
    const QList<WindowList::Info> windows = WindowList::onScreen();
    busy = false;
    overlay.begin(shots, windows, OverlayMode::area, [](const OverlayResult &) {});
}

// Another client: presses keys through XTest and watches the screen.
class Probe {
public:
    Probe() : c(xcb_connect(nullptr, nullptr))
    {
        root = platform::x11::screen(c)->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        auto code = [symbols](xcb_keysym_t sym) {
            platform::x11::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, sym));
            return codes ? codes.get()[0] : xcb_keycode_t(0);
        };
        control = code(0xffe3);
        alt = code(0xffe9);
        four = code('4');
        escape = code(0xff1b);
        xcb_key_symbols_free(symbols);
        xcb_flush(c);
    }
    ~Probe() { xcb_disconnect(c); }

    uint32_t pixel(int x, int y)
    {
        platform::x11::Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr));
        if (!r || xcb_get_image_data_length(r.get()) < 4) return 0;
        uint32_t v;
        std::memcpy(&v, xcb_get_image_data(r.get()), 4);
        return v & 0xffffff;
    }

    void key(xcb_keycode_t k, bool press)
    {
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    // True when an override-redirect window was mapped (or unmapped) since the last call.
    bool sawMap(bool mapped)
    {
        bool seen = false;
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7f;
            if (mapped && type == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t *>(e)->override_redirect)
                seen = true;
            if (!mapped && type == XCB_UNMAP_NOTIFY) seen = true;
            free(e);
        }
        return seen;
    }

    xcb_connection_t *c;
    xcb_window_t root;
    xcb_keycode_t control = 0, alt = 0, four = 0, escape = 0;
};

struct Latency {
    std::vector<double> mapped, painted;
};

std::string loadAverage()
{
    char text[64] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    std::string s(text);
    return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

void printSummary(const char *what, std::vector<double> v, const char *target = "")
{
    std::sort(v.begin(), v.end());
    if (v.empty()) return;
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::printf("%-48s runs %3zu  median %6.1f ms%s  min %6.1f ms  p90 %6.1f ms  max %6.1f ms  (load average %s)\n",
                what, v.size(), median, target, v.front(), v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back(),
                loadAverage().c_str());
}

// Presses the hot key `runs` times (after two that warm the caches, as a running application's are),
// each time waiting for the overlay to be mapped and painted, then closes it with Escape.
Latency pressHotKey(int runs)
{
    Latency latency;
    Probe probe;
    // Away from the header, the hints and the pointer's marks.
    const int px = 1400, py = 300;
    for (int i = 0; i < runs + 2; ++i) {
        const uint32_t before = probe.pixel(px, py);
        probe.sawMap(true);
        const Clock::time_point t0 = Clock::now();
        probe.key(probe.control, true);
        probe.key(probe.alt, true);
        probe.key(probe.four, true);
        probe.key(probe.four, false);
        probe.key(probe.alt, false);
        probe.key(probe.control, false);
        xcb_flush(probe.c);
        std::optional<Clock::time_point> mapped, painted;
        while (!painted && Clock::now() - t0 < std::chrono::seconds(3)) {
            if (!mapped && probe.sawMap(true)) mapped = Clock::now();
            if (probe.pixel(px, py) != before) painted = Clock::now();
        }
        if (!mapped && probe.sawMap(true)) mapped = painted;
        if (i >= 2 && mapped && painted) {
            latency.mapped.push_back(ms(*mapped - t0));
            latency.painted.push_back(ms(*painted - t0));
        }
        probe.key(probe.escape, true);
        probe.key(probe.escape, false);
        xcb_flush(probe.c);
        const Clock::time_point t1 = Clock::now();
        while (probe.pixel(px, py) != before && Clock::now() - t1 < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return latency;
}

// The application itself (bin/lumenframe beside this bench) on this display, with a home of its own.
void applicationHotKeyToOverlay(int runs)
{
    const QString binary = QCoreApplication::applicationDirPath() + QStringLiteral("/lumenframe");
    if (!QFileInfo::exists(binary)) {
        std::printf("application: %s not built, left out\n", qPrintable(binary));
        return;
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *sub : {"config", "data", "cache", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    // No session bus: nothing to autolaunch.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(binary, {});
    if (!app.waitForStarted(5000)) {
        std::printf("application: could not start\n");
        return;
    }
    // Launching registers the hot keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const Latency latency = pressHotKey(runs);
    app.terminate();
    if (!app.waitForFinished(3000)) {
        app.kill();
        app.waitForFinished(3000);
    }
    printSummary("application: hot key -> overlay window mapped", latency.mapped);
    printSummary("application: hot key -> first overlay pixel", latency.painted, " (target <= 12 ms)");
}

// The same road inside this process (hot key, stills, window list, overlay), without the rest of the
// application.
void hotKeyToOverlay(int runs)
{
    CaptureService capture;
    OverlayController overlay;
    HotkeyCenter hotkeys;
    bool busy = false;
    hotkeys.onTrigger = [&](HotkeyAction action) {
        if (action != HotkeyAction::captureArea || busy || overlay.isActive()) return;
        openOverlay(capture, overlay, busy);
    };
    if (!hotkeys.registerHotkeys(defaultHotkeyMap()).isEmpty()) {
        std::fprintf(stderr, "overlay_bench: the hot keys could not be registered\n");
        return;
    }
    Latency latency;
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        latency = pressHotKey(runs);
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    driver.join();
    hotkeys.unregisterAll();
    printSummary("overlay road: hot key -> overlay window mapped", latency.mapped);
    printSummary("overlay road: hot key -> first overlay pixel", latency.painted);
}

void waitFor(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// One pointer move over the overlay and the repaint it causes, flushed and seen by the server.
void BM_PointerMoveRepaint(benchmark::State &state)
{
    CaptureService capture;
    OverlayController overlay;
    const QList<DisplayShot> shots = QCoro::waitFor(capture.captureAllDisplays());
    overlay.begin(shots, {}, OverlayMode::area, [](const OverlayResult &) {});
    waitFor(300);
    SelectionOverlayView *view = overlay.overlayViews().first();
    const bool dragging = state.range(0) == 1;
    if (dragging) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 200), view->mapToGlobal(QPointF(300, 200)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    }
    xcb_connection_t *c = platform::x11::connection();
    int i = 0;
    for (auto _ : state) {
        const QPointF at(400 + (i % 300) * 3, 300 + (i % 300) * 2);
        ++i;
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton,
                         dragging ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QApplication::sendPostedEvents();
        platform::x11::Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    overlay.cancel();
    waitFor(50);
    if (dragging) state.SetLabel(screenSize == "1920x1080" ? "target <= 4 ms" : "target <= 8 ms");
    state.counters["load1"] = std::stod(loadAverage());
}

int runChild(int argc, char **argv)
{
    bench::XvfbServer xvfb(screenSize + "x24");
    if (!xvfb.running()) {
        std::fprintf(stderr, "overlay_bench: could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    // As the application does at launch: the overlay draws in the interface's own face.
    FontRegistry::registerBundledFonts();
    std::printf("---- display %s\n", screenSize.c_str());
    std::fflush(stdout);
    if (screenSize == "1920x1080" && !qEnvironmentVariableIsSet("OVERLAY_BENCH_NO_HOTKEY")) {
        applicationHotKeyToOverlay(30);
        std::fflush(stdout);
        hotKeyToOverlay(30);
    }
    std::fflush(stdout);
    benchmark::RegisterBenchmark(("BM_PointerMoveRepaint/" + screenSize).c_str(), BM_PointerMoveRepaint)
        ->ArgName("dragging")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screen") == 0) {
        screenSize = argv[2];
        argv[2] = argv[0];
        return runChild(argc - 2, argv + 2);
    }
    for (const char *size : {"1920x1080", "3840x2160"}) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char *> args{argv[0], const_cast<char *>("--screen"), const_cast<char *>(size)};
            for (int i = 1; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            execv("/proc/self/exe", args.data());
            _exit(127);
        }
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    return 0;
}

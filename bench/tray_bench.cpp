// Start-up of the application as a user meets it: from launching the program to its icon docked in
// the tray host (trayer on Xvfb), its memory once it has settled, and its first capture. Run it through
// tray-bench.sh, which provides the desktop and the keyring.
//
//   StartToDocked:        median of 10 launches, each ended before the next.
//   IdleMemory:           VmRSS and PSS (kB) 5 s after the icon docked.
//   FirstHotkeyToOverlay: median of 5 launches: from the first press of ⌥⌘4, as soon as the launch has
//                         taken its shortcuts, to the selection overlay covering the screen.
//
// LUMENFRAME_BENCH_PROGRAM runs another build of the application (to compare two builds back to back).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "DesktopProbe.h"
#include "LaunchedProgram.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>

namespace {

using lumenframe::test::DesktopProbe;
namespace keys = lumenframe::test::xvfbKeys;

// The built application, or another build of it to compare with.
const QString program =
    qEnvironmentVariable("LUMENFRAME_BENCH_PROGRAM", QStringLiteral(LUMENFRAME_BENCH_BUILD_DIR "/bin/lumenframe"));

class Launch {
public:
    Launch()
    {
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    ~Launch() { lumenframe::test::endProcess(m_process); }

    // Seconds from launch until the icon sits inside the tray host, or none after 10 s.
    std::optional<double> startAndWaitForDock(DesktopProbe &desktop, xcb_window_t trayer)
    {
        QElapsedTimer clock;
        clock.start();
        m_process.start(program, {});
        if (!m_process.waitForStarted(5000)) return std::nullopt;
        return waitFor(clock, [&] { return desktop.docked(trayer); });
    }

    // Seconds from `clock`'s start until `done` holds, or none after 10 s.
    template <typename Done> static std::optional<double> waitFor(const QElapsedTimer &clock, Done done)
    {
        while (clock.elapsed() < 10000) {
            if (done()) return clock.nsecsElapsed() / 1e9;
            QThread::usleep(500);
        }
        return std::nullopt;
    }

    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    QProcess m_process;
};

// A "Key: N kB" line of a /proc file.
double kilobytes(const QString &file, const QByteArray &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble();
    return -1;
}

// trayer's panel, which holds the icons it docks (its own top-level window holds nothing); the
// benchmark is skipped without one.
std::optional<xcb_window_t> trayHost(DesktopProbe &desktop, benchmark::State &state)
{
    const auto panel = desktop.ok() ? desktop.trayPanel() : std::nullopt;
    if (!panel) state.SkipWithError("no trayer on $DISPLAY (run bench/tray-bench.sh)");
    return panel;
}

// Runs `measure(launch, desktop, seconds to dock)` on each iteration's launch once its icon has docked,
// until it returns false; the benchmark is skipped without a tray host or when an icon does not dock.
template <typename Measure> void withDockedLaunches(benchmark::State &state, Measure measure)
{
    DesktopProbe desktop;
    const auto trayer = trayHost(desktop, state);
    if (!trayer) return;
    for (auto _ : state) {
        Launch launch;
        const std::optional<double> seconds = launch.startAndWaitForDock(desktop, *trayer);
        if (!seconds) {
            state.SkipWithError("the icon did not dock within 10 s");
            return;
        }
        if (!measure(launch, desktop, *seconds)) return;
    }
}

void StartToDocked(benchmark::State &state)
{
    withDockedLaunches(state, [&](Launch &, DesktopProbe &, double seconds) {
        state.SetIterationTime(seconds);
        return true;
    });
}
BENCHMARK(StartToDocked)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void IdleMemory(benchmark::State &state)
{
    withDockedLaunches(state, [&](Launch &launch, DesktopProbe &, double) {
        QThread::sleep(5);
        const QString proc = QStringLiteral("/proc/%1/").arg(launch.pid());
        state.counters["VmRSS_kB"] = kilobytes(proc + "status", "VmRSS");
        state.counters["PSS_kB"] = kilobytes(proc + "smaps_rollup", "Pss");
        return true;
    });
}
BENCHMARK(IdleMemory)->Iterations(1)->Unit(benchmark::kSecond);

void FirstHotkeyToOverlay(benchmark::State &state)
{
    withDockedLaunches(state, [&](Launch &, DesktopProbe &desktop, double) {
        QElapsedTimer clock;
        clock.start();
        // The launch takes ⌥⌘7 last of its shortcuts. (Asking takes it for an instant: at worst that one
        // shortcut fails in this run.)
        if (!Launch::waitFor(clock, [&] { return desktop.keyTaken(keys::digit7, keys::controlAlt); })) {
            state.SkipWithError("the launch did not take its shortcuts");
            return false;
        }
        clock.restart();
        desktop.press({keys::control, keys::alt, keys::digit4});
        const std::optional<double> seconds = Launch::waitFor(clock, [&] { return desktop.coveredByOverlay(); });
        if (!seconds) {
            state.SkipWithError("no overlay within 10 s of the press");
            return false;
        }
        state.SetIterationTime(*seconds);
        desktop.press({keys::escape});
        return true;
    });
}
BENCHMARK(FirstHotkeyToOverlay)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

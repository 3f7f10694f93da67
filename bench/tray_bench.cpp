// Start-up of the application as a user meets it: from launching the program to its icon docked in
// the tray host (trayer on Xvfb), and its memory once it has settled. Run it through tray-bench.sh,
// which provides the desktop and the keyring.
//
//   StartToDocked: median of 10 launches, each ended before the next.
//   IdleMemory:    VmRSS and PSS (kB) 5 s after the icon docked.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <optional>

namespace {

const QString program = QStringLiteral(LUMENFRAME_BENCH_BUILD_DIR "/bin/lumenframe");

class Display {
public:
    Display() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(m_connection); }
    bool ok() const { return !xcb_connection_has_error(m_connection); }

    QByteArray windowClass(xcb_window_t window)
    {
        auto cookie = xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        QByteArray value;
        if (reply) {
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
            free(reply);
        }
        return value;
    }

    QList<xcb_window_t> children(xcb_window_t window)
    {
        QList<xcb_window_t> list;
        xcb_query_tree_reply_t *reply =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!reply) return list;
        const xcb_window_t *c = xcb_query_tree_children(reply);
        for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
            list << c[i];
        free(reply);
        return list;
    }

    // The first window below `top` whose class names it.
    std::optional<xcb_window_t> find(xcb_window_t top, const QByteArray &name)
    {
        QList<xcb_window_t> pending{top};
        while (!pending.isEmpty()) {
            const xcb_window_t window = pending.takeFirst();
            if (window != top && windowClass(window).contains(name)) return window;
            pending << children(window);
        }
        return std::nullopt;
    }

    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

private:
    xcb_connection_t *m_connection;
};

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
    ~Launch()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(5000)) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(2000);
        }
    }

    // Seconds from launch until the icon sits inside the tray host, or none after 10 s.
    std::optional<double> startAndWaitForDock(Display &display, xcb_window_t trayer)
    {
        QElapsedTimer clock;
        clock.start();
        m_process.start(program, {});
        if (!m_process.waitForStarted(5000)) return std::nullopt;
        while (clock.elapsed() < 10000) {
            if (display.find(trayer, "lumenframe")) return clock.nsecsElapsed() / 1e9;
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
std::optional<xcb_window_t> trayHost(Display &display, benchmark::State &state)
{
    const auto panel = display.ok() ? display.find(display.root(), QByteArray("panel\0trayer", 12)) : std::nullopt;
    if (!panel) state.SkipWithError("no trayer on $DISPLAY (run bench/tray-bench.sh)");
    return panel;
}

void StartToDocked(benchmark::State &state)
{
    Display display;
    const auto trayer = trayHost(display, state);
    if (!trayer) return;
    for (auto _ : state) {
        Launch launch;
        const std::optional<double> seconds = launch.startAndWaitForDock(display, *trayer);
        if (!seconds) {
            state.SkipWithError("the icon did not dock within 10 s");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(StartToDocked)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void IdleMemory(benchmark::State &state)
{
    Display display;
    const auto trayer = trayHost(display, state);
    if (!trayer) return;
    for (auto _ : state) {
        Launch launch;
        if (!launch.startAndWaitForDock(display, *trayer)) {
            state.SkipWithError("the icon did not dock within 10 s");
            return;
        }
        QThread::sleep(5);
        const QString proc = QStringLiteral("/proc/%1/").arg(launch.pid());
        state.counters["VmRSS_kB"] = kilobytes(proc + "status", "VmRSS");
        state.counters["PSS_kB"] = kilobytes(proc + "smaps_rollup", "Pss");
    }
}
BENCHMARK(IdleMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

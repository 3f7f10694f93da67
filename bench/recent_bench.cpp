// Opening "Recent Captures" from the running application with a full history: 60 captures of
// 2880 x 1800. Each measure is the time from the request until the window is mapped and its first
// cards are painted.
//
//   FirstOpening: the first opening after launch, which creates the window; each repetition in a fresh
//                 process. Also: until the cards on screen show their thumbnails, and the memory the
//                 opening adds to the settled application (resident, once freed memory went back to
//                 the system) and at its peak.
//   Reopening:    a later opening of the window the application kept.
//
// Runs on its own Xvfb (2880 x 1800), started here and ended by its pid.
#include "CaptureHistory.h"
#include "FreedMemory.h"
#include "UserDefaults.h"
#include "app/LumenframeApp.h"
#include "windows/AppWindows.h"
#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentModel.h"
#include "windows/recent/RecentView.h"

#include "ScreenshotLike.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace lumenframe;

namespace {

constexpr int records = 60;
const char *const firstOpeningFlag = "--first-opening";

double statusKB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toDouble();
    return 0;
}
double residentMB() { return statusKB("VmRSS:") / 1024; }
double peakMB() { return statusKB("VmHWM:") / 1024; }
// The peak starts again from the resident memory of now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// A history folder with 60 captures, for XDG_DATA_HOME.
void fillHistory(const QString &dataHome)
{
    CaptureHistoryStore store(QUrl::fromLocalFile(dataHome + QStringLiteral("/Lumenframe/History")), records);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    bench::screenshotLike(2880, 1800).save(&buffer, "PNG");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < records; ++i)
        store.add(png, 2880, 1800, CaptureRecord::Kind::area, 2.0, now.addSecs(-i));
}

// The application once it has launched (fonts, history, tray menu, hot keys), with its session in
// memory.
std::unique_ptr<LumenframeApp> launch(UserDefaults &defaults)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMENFRAME_SELFTEST_KEYCHAIN"), QStringLiteral("0"));
    auto app = std::make_unique<LumenframeApp>(defaults, environment);
    app->applicationDidFinishLaunching();
    return app;
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// Counts the paint events of the cards.
class PaintCounter : public QObject {
public:
    int painted = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<RecentCell *>(watched)) ++painted;
        return false;
    }
};

struct Opening {
    double paintedMs = 0;
    double thumbnailsMs = 0;
    int visibleCards = 0;
    int decodes = 0;
};

Opening openRecent(LumenframeApp &app)
{
    Opening opening;
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    app.openRecent();
    QWidget *window = app.windows().recentWindow();
    while (counter.painted == 0 || !window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    opening.paintedMs = double(clock.nsecsElapsed()) / 1e6;
    qApp->removeEventFilter(&counter);

    // The cards on screen, with their thumbnails.
    auto *view = window->findChild<RecentView *>();
    RecentModel *model = view->model();
    QList<RecentCell *> visible;
    QWidget *viewport = view->scrollArea()->viewport();
    for (RecentCell *cell : view->grid()->cells())
        if (viewport->rect().intersects(QRect(cell->mapTo(viewport, QPoint()), cell->size()))) visible << cell;
    while (std::any_of(visible.begin(), visible.end(), [&](RecentCell *c) { return !model->thumbnail(c->record()); }))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    opening.thumbnailsMs = double(clock.nsecsElapsed()) / 1e6;
    opening.visibleCards = int(visible.size());
    opening.decodes = model->decodesStarted();
    return opening;
}

// The child process of one first opening: prints "painted thumbnails idleMB openedMB peakMB visible
// decodes".
int firstOpening(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    // Started by hand (to profile it): a history of its own.
    QTemporaryDir ownData;
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", ownData.path().toLocal8Bit());
        fillHistory(ownData.path());
    }
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Lumenframe.json")));
    const auto app = launch(defaults);
    settle(300);
    platform::FreedMemory::giveBack();
    const double idle = residentMB();
    resetPeak();
    const Opening opening = openRecent(*app);
    settle(300);
    const double peak = peakMB();
    platform::FreedMemory::giveBack();
    const double opened = residentMB();
    std::printf("%.3f %.3f %.2f %.2f %.2f %d %d\n", opening.paintedMs, opening.thumbnailsMs, idle, opened, peak,
                opening.visibleCards, opening.decodes);
    return 0;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Ten openings, each timed by itself, with their median and the slowest.
void tenOpenings(benchmark::internal::Benchmark *bench)
{
    bench->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(10)
        ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

void BM_FirstOpening(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(firstOpeningFlag)});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            state.SkipWithError("the opening process failed");
            return;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 7) {
            state.SkipWithError("the opening process printed no figures");
            return;
        }
        state.SetIterationTime(f[0].toDouble() / 1000);
        state.counters["thumbnailsShownMs"] = f[1].toDouble();
        state.counters["aboveIdleMB"] = f[3].toDouble() - f[2].toDouble();
        state.counters["peakAboveIdleMB"] = f[4].toDouble() - f[2].toDouble();
        state.counters["visibleCards"] = f[5].toDouble();
        state.counters["decodes"] = f[6].toDouble();
        state.counters["load1"] = loadAverage();
    }
}
BENCHMARK(BM_FirstOpening)->Apply(tenOpenings);

void BM_Reopening(benchmark::State &state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Lumenframe.json")));
    const auto app = launch(defaults);
    openRecent(*app);
    for (auto _ : state) {
        state.PauseTiming();
        app->windows().recentWindow()->close();
        settle(200);
        state.ResumeTiming();
        const Opening opening = openRecent(*app);
        state.SetIterationTime(opening.paintedMs / 1000);
        state.counters["load1"] = loadAverage();
    }
}
BENCHMARK(BM_Reopening)->Apply(tenOpenings);

} // namespace

int main(int argc, char **argv)
{
    // One first opening, in the process the benchmark below started, on its display and history.
    if (argc == 2 && std::strcmp(argv[1], firstOpeningFlag) == 0) return firstOpening(argc, argv);

    bench::XvfbServer xvfb("2880x1800x24");
    if (!xvfb.running()) {
        std::fprintf(stderr, "recent_bench: could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    // The history of every process here, its children's included.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    fillHistory(dataHome.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

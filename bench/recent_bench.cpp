// Opening "Recent Captures" on a full history: 60 captures of 2880x1800. Measures the time from
// creating the window until it is mapped and its first cards are painted, then until the cards on
// screen show their thumbnails, and the memory the window takes above the idle application.
//
// Runs on its own Xvfb, started here and ended by its pid.
#include "CaptureHistory.h"
#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentModel.h"
#include "windows/recent/RecentView.h"

#include "XvfbServer.h"
#include "ScreenshotLike.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace lumenframe;

namespace {

constexpr int records = 60;

// Resident memory in MB.
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct History {
    QTemporaryDir dir;
    std::unique_ptr<CaptureHistoryStore> store;

    History()
    {
        store = std::make_unique<CaptureHistoryStore>(QUrl::fromLocalFile(dir.filePath(QStringLiteral("History"))),
                                                      records);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        bench::screenshotLike(2880, 1800).save(&buffer, "PNG");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < records; ++i)
            store->add(png, 2880, 1800, CaptureRecord::Kind::area, 2.0, now.addSecs(-i));
    }
};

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

void BM_OpenRecentCaptures(benchmark::State &state)
{
    History history;
    double thumbsMs = 0;
    double aboveIdle = 0;
    for (auto _ : state) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        const double idle = residentMB();

        PaintCounter counter;
        qApp->installEventFilter(&counter);
        QElapsedTimer clock;
        clock.start();
        auto model = std::make_unique<RecentModel>(history.store.get());
        auto view = std::make_unique<RecentView>(model.get());
        view->setWindowTitle(QStringLiteral("Recent Captures"));
        view->resize(900, 620);
        view->show();
        while (counter.painted == 0 || !view->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double painted = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(painted);

        // The cards on screen, with their thumbnails.
        QList<RecentCell *> visible;
        const QRect viewport = view->scrollArea()->viewport()->rect();
        for (RecentCell *cell : view->grid()->cells())
            if (viewport.intersects(QRect(cell->mapTo(view->scrollArea()->viewport(), QPoint()), cell->size())))
                visible << cell;
        while (
            std::any_of(visible.begin(), visible.end(), [&](RecentCell *c) { return !model->thumbnail(c->record()); }))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        thumbsMs = double(clock.nsecsElapsed()) / 1e6;
        aboveIdle = residentMB() - idle;
        state.counters["visibleCards"] = double(visible.size());
        state.counters["decodes"] = double(model->decodesStarted());

        qApp->removeEventFilter(&counter);
        view.reset();
        model.reset();
        QCoreApplication::processEvents();
    }
    state.counters["thumbnailsShownMs"] = thumbsMs;
    state.counters["aboveIdleMB"] = aboveIdle;
}
BENCHMARK(BM_OpenRecentCaptures)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });

} // namespace

int main(int argc, char **argv)
{
    bench::XvfbServer xvfb("2880x1800x24");
    if (!xvfb.running()) {
        std::fprintf(stderr, "recent_bench: could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

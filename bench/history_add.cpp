// How long the main thread spends adding one capture to a full history (write the picture, prune,
// rewrite the index of 60 records), and how long a background save of the same picture takes.
#include "CaptureHistory.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lumenframe;

namespace {

// About the size of a compressed 2880 x 1800 desktop screenshot.
QByteArray pictureBytes()
{
    QByteArray bytes(700 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

void HistoryAddToFullHistory(benchmark::State &state)
{
    QTemporaryDir dir;
    CaptureHistoryStore store(QUrl::fromLocalFile(dir.path()), 60);
    const QByteArray png = pictureBytes();
    for (int i = 0; i < 60; ++i)
        store.add(png, 2880, 1800, CaptureRecord::Kind::area, 2.0, QDateTime::currentDateTime());
    for (auto _ : state)
        store.add(png, 2880, 1800, CaptureRecord::Kind::area, 2.0, QDateTime::currentDateTime());
}
BENCHMARK(HistoryAddToFullHistory)->Unit(benchmark::kMillisecond);

void HistoryOpenFull(benchmark::State &state)
{
    QTemporaryDir dir;
    {
        CaptureHistoryStore store(QUrl::fromLocalFile(dir.path()), 60);
        const QByteArray png = pictureBytes();
        for (int i = 0; i < 60; ++i)
            store.add(png, 2880, 1800, CaptureRecord::Kind::area, 2.0, QDateTime::currentDateTime());
    }
    for (auto _ : state) {
        CaptureHistoryStore store(QUrl::fromLocalFile(dir.path()), 60);
        benchmark::DoNotOptimize(store.records().size());
    }
}
BENCHMARK(HistoryOpenFull)->Unit(benchmark::kMillisecond);

void SaveIntoFolder(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray png = pictureBytes();
    const QDateTime date = QDateTime::currentDateTime();
    for (auto _ : state) benchmark::DoNotOptimize(CaptureSaver::save(png, date, QUrl::fromLocalFile(dir.path())));
}
BENCHMARK(SaveIntoFolder)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

BENCHMARK_MAIN();

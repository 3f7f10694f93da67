// Cutting one long word to the room a panel gives it: the two lines of the recording panel's refusal
// (HUDText::wrapped) and one line cut at its end (HUDText::elided), for words of 4,000 and 10,000
// characters. A frame is 16 ms: a refusal this long must be cut well within one.

#include "GuiBenchMain.h"
#include "theme/FontRegistry.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"

#include <benchmark/benchmark.h>

using namespace lumenframe;

namespace {

QString longWord(qsizetype length)
{
    QString word;
    while (word.size() < length)
        word += QStringLiteral("Refused0123456789");
    word.truncate(length);
    return word;
}

void BM_WrapLongWord(benchmark::State &state)
{
    FontRegistry::registerBundledFonts();
    const QFont font = HUD::mono(10.5, QFont::Normal);
    const QString word = longWord(state.range(0));
    const quint64 before = HUDText::measuredWidths();
    for (auto _ : state)
        benchmark::DoNotOptimize(HUDText::wrapped(word, font, 260, 2));
    state.counters["measures"] =
        benchmark::Counter(double(HUDText::measuredWidths() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WrapLongWord)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ElideLongWord(benchmark::State &state)
{
    FontRegistry::registerBundledFonts();
    const QFont font = HUD::mono(10.5, QFont::Normal);
    const QString word = longWord(state.range(0));
    const quint64 before = HUDText::measuredWidths();
    for (auto _ : state)
        benchmark::DoNotOptimize(HUDText::elided(word, font, 260));
    state.counters["measures"] =
        benchmark::Counter(double(HUDText::measuredWidths() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ElideLongWord)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return bench::runGuiBenchmarks(argc, argv); }

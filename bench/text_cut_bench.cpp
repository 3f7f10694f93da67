// Cutting one long word to the room a panel gives it: the two lines of the recording panel's refusal
// (HUDText::wrapped) and one line cut at its end (HUDText::elided), for words of 4,000 and 10,000
// characters. A frame is 16 ms: a refusal this long must be cut well within one. Then the real panels
// showing a refusal as long as the client takes in (answers up to 4 MiB): the recording panel with
// 4,000,000 characters and the capture panel with 1,000,000, from setting the text to the painted panel.

#include "GuiBenchMain.h"
#include "export/ExportService.h"
#include "panel/CapturePanelModel.h"
#include "panel/CapturePanelView.h"
#include "recording/RecordingPanelView.h"
#include "theme/FontRegistry.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace lumenframe;

namespace {

// `piece` over and over, `length` characters in all.
QString repeatedTo(const QString &piece, qsizetype length)
{
    QString text = piece.repeated(int(length / piece.size() + 1));
    text.truncate(length);
    return text;
}

QString longWord(qsizetype length) { return repeatedTo(QStringLiteral("Refused0123456789"), length); }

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

// A refusal made of words, as a service's page of text would be.
QString longRefusal(qsizetype length)
{
    return repeatedTo(QStringLiteral("Your account is suspended until further notice. "), length);
}

void BM_RecordingPanelShowsRefusal(benchmark::State &state)
{
    FontRegistry::registerBundledFonts();
    const QString refusal = longRefusal(state.range(0));
    for (auto _ : state) {
        RecordingPanelView view(nullptr, {}, {});
        view.present({StatusDot::Tone::err, QStringLiteral("NOT UPLOADED"), HUD::danger(), refusal},
                     {QStringLiteral("Retry"), QStringLiteral("Close")});
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_RecordingPanelShowsRefusal)->Arg(4'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CapturePanelShowsRefusal(benchmark::State &state)
{
    FontRegistry::registerBundledFonts();
    const QString refusal = longRefusal(state.range(0));
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (auto _ : state) {
        auto model = CapturePanelModel::make(
            image, QByteArrayLiteral("png"), QStringLiteral("640 × 360 px · area"), QStringLiteral("a.png"),
            CapturePanelPhase::copied(), [] { return nullptr; }, {}, {}, {});
        CapturePanelView view(model, ExportService::shared());
        model->preview(CapturePanelPhase::failed(refusal), std::nullopt);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_CapturePanelShowsRefusal)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The panels are widgets: an application of widgets.
int main(int argc, char **argv) { return bench::runGuiBenchmarks<QApplication>(argc, argv); }

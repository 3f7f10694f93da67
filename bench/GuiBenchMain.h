#pragma once

// The main of a benchmark that paints: a GUI application (offscreen unless a platform is set), then
// the benchmarks named on the command line.

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace lumenframe::bench {

// `Application` is QApplication for benchmarks that show widgets.
template <typename Application = QGuiApplication> int runGuiBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lumenframe::bench

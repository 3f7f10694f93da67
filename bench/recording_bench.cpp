// Records the display for a number of seconds with the screen recorder, as the application does,
// and reports what it cost: CPU seconds per second of video, dropped pictures, the time from the stop
// to a finished file, and the longest the interface thread went without turning. At half time a
// window turns from black to white while a tone starts, so the file's onsets give the A/V offset.
//
//   recording_bench FILE [SECONDS]      (run by recording_bench.sh, which provides the display)

#include "ScreenRecorder.h"
#include "Screens.h"

#include "ForeignWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <pulse/simple.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace lumenframe;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void playTone()
{
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    pa_buffer_attr attr{uint32_t(-1), uint32_t(1024 * sizeof(float)), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    int error = 0;
    pa_simple *s = pa_simple_new(nullptr, "bench", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, &attr, &error);
    if (!s) return;
    std::vector<float> samples(48000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.6f * float(std::sin(double(i) * 2 * M_PI * 1000 / 48000));
    pa_simple_write(s, samples.data(), samples.size() * sizeof(float), &error);
    pa_simple_drain(s, &error);
    pa_simple_free(s);
}

// QCoro::sleepFor's timer is a coarse one, which may fire 5 % early or late: the recording's length is
// measured against the time actually waited, and waits with a precise timer.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

QCoro::Task<> run(QString file, int seconds, test::ForeignWindow *flip, qint64 *longestGap)
{
    platform::ScreenRecorder recorder;
    const QList<platform::Screen> screens = platform::screenSource().screens();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer startTimer;
    startTimer.start();
    // The recorder writes into a file made for it, as the recording controller makes it.
    QFile::remove(file);
    const bool microphone = co_await recorder.start(
        RecordingTarget{screens.value(0).displayID.value_or(0), std::nullopt}, CreatedFile::create(file), true);
    const qint64 startMs = startTimer.elapsed();
    QElapsedTimer recordedTimer;
    recordedTimer.start();
    co_await sleepFor(std::chrono::milliseconds(seconds * 500));
    std::thread tone(playTone);
    flip->setColour(qRgb(255, 255, 255));
    co_await sleepFor(std::chrono::milliseconds(seconds * 500));
    const qint64 recordedMs = recordedTimer.elapsed();
    QElapsedTimer stopTimer;
    stopTimer.start();
    const RecordingOutput out = co_await recorder.stop();
    const qint64 stopMs = stopTimer.elapsed();
    const double cpu = cpuSeconds() - cpuBefore;
    tone.join();
    std::printf("{\"microphone\": %s, \"start_ms\": %lld, \"start_to_stop_ms\": %lld, \"duration\": %.3f, "
                "\"cpu_seconds_per_second\": %.3f, "
                "\"stop_to_ready_ms\": %lld, "
                "\"longest_ui_gap_ms\": %lld, \"bytes\": %lld}\n",
                microphone ? "true" : "false", startMs, recordedMs, out.duration, cpu / out.duration, stopMs,
                *longestGap, static_cast<long long>(out.bytes));
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    // Another program's window: the recorder leaves the application's own windows out.
    test::ForeignWindow flip(QRect(100, 100, 400, 300), qRgb(0, 0, 0));

    // How long the interface thread goes without turning, measured by a 5 ms tick.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick.start(5);

    QTimer::singleShot(500, &app, [&] { run(file, seconds, &flip, &longestGap); });
    return app.exec();
}

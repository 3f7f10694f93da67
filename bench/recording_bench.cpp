// Records the display for a number of seconds with the screen recorder, as the application does,
// and reports what it cost: CPU seconds per second of video, dropped pictures, the time from the stop
// to a finished file, and the longest the interface thread went without turning. At half time a
// window turns from black to white while a tone starts; where the sound server played the tone, on its
// own clock, and the file's onsets give the A/V offset.
//
//   recording_bench FILE [SECONDS]      (run by recording_bench.sh, which provides the display)

#include "RecordingWriter.h"
#include "ScreenRecorder.h"
#include "Screens.h"

#include "ForeignWindow.h"
#include "TestTone.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <sys/resource.h>

#include <cstdio>
#include <optional>

using namespace lumenframe;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    // Made now: it asks the sound server whether it can play, which must not count as a stall below.
    test::Tone tone;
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
    tone.play(1.0);
    const int64_t flipping = platform::steadyNanoseconds();
    flip->setColour(qRgb(255, 255, 255));
    const int64_t flipped = platform::steadyNanoseconds();
    co_await sleepFor(std::chrono::milliseconds(seconds * 500));
    const qint64 recordedMs = recordedTimer.elapsed();
    QElapsedTimer stopTimer;
    stopTimer.start();
    const RecordingOutput out = co_await recorder.stop();
    const qint64 stopMs = stopTimer.elapsed();
    const double cpu = cpuSeconds() - cpuBefore;
    // When the tone played on the sound server's clock, which is the microphone's, from the flip's start;
    // negative when the server was held up and played it into time it had to catch up on.
    const std::optional<int64_t> onset = tone.onset();
    const double toneAfterFlip = onset ? double(*onset - flipping) / 1e9 : 0;
    std::printf("{\"microphone\": %s, \"start_ms\": %lld, \"start_to_stop_ms\": %lld, \"duration\": %.3f, "
                "\"cpu_seconds_per_second\": %.3f, "
                "\"stop_to_ready_ms\": %lld, "
                "\"longest_ui_gap_ms\": %lld, \"bytes\": %lld, "
                "\"tone_reported\": %s, \"tone_after_flip_s\": %.4f, \"flip_took_s\": %.4f}\n",
                microphone ? "true" : "false", startMs, recordedMs, out.duration, cpu / out.duration, stopMs,
                *longestGap, static_cast<long long>(out.bytes), onset ? "true" : "false", toneAfterFlip,
                double(flipped - flipping) / 1e9);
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

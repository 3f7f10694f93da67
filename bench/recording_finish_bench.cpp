// What a stop costs at the end of a long recording: the writer's finishing work (the encoder's last
// pictures, the fragmented file's end and the copy with the index at the front), from the stop until
// the file is ready.
//
// The recording is made faster than real time: noise pictures at a small size, encoded at the bit rate
// of a 1920x1080 recording, and a sound track, stamped on the recording's own 30 fps timeline. The file
// then holds as many video and sound packets, and as many bytes, as that many minutes of a busy screen
// with the microphone, which is what the finishing work reads and writes.
//
//   recording_finish_bench DIR [SECONDS=600]

#include "RecordingWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace lumenframe;
using namespace lumenframe::platform;

namespace {

constexpr int64_t second = 1000000000;

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

QCoro::Task<> run(QString dir, int seconds)
{
    const QString path = QDir(dir).filePath(QStringLiteral("finish-bench.mp4"));
    QFile::remove(path);
    RecordingPlan plan(320, 180);
    plan.videoBitrate = RecordingPlan(1920, 1080).videoBitrate;
    auto writer = std::make_unique<RecordingWriter>(CreatedFile::create(path), plan, true);

    const int64_t origin = steadyNanoseconds();
    uint32_t noise = 12345;
    auto next = [&] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise;
    };
    const int frames = seconds * RecordingPlan::framesPerSecond;
    int64_t chunks = 0;
    QElapsedTimer making;
    making.start();
    for (int i = 0; i < frames; ++i) {
        AVFrame *frame = nullptr;
        while (!(frame = writer->takeFrame()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        av_frame_make_writable(frame);
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane ? plan.height / 2 : plan.height;
            for (int y = 0; y < rows; ++y) {
                auto *row = reinterpret_cast<uint32_t *>(frame->data[plane] + y * frame->linesize[plane]);
                for (int x = 0; x < frame->linesize[plane] / 4; ++x)
                    row[x] = next();
            }
        }
        const int64_t time = origin + int64_t(i) * second / RecordingPlan::framesPerSecond;
        writer->appendVideo(frame, time);
        // The sound chunks captured up to this picture.
        for (; chunks * RecordingWriter::audioChunk * second / RecordingWriter::audioSampleRate <= time - origin;
             ++chunks) {
            std::vector<float> samples(RecordingWriter::audioChunk);
            for (int k = 0; k < RecordingWriter::audioChunk; ++k)
                samples[k] = 0.3f * float(std::sin(double(chunks * RecordingWriter::audioChunk + k) * 0.13));
            writer->appendAudio(std::move(samples), origin + chunks * RecordingWriter::audioChunk * second /
                                                                 RecordingWriter::audioSampleRate);
        }
    }
    const double madeIn = making.elapsed() / 1000.0;

    const QString loadBefore = loadAverage();
    QElapsedTimer stop;
    stop.start();
    const RecordingOutput out = co_await writer->finish(origin + int64_t(seconds) * second);
    const qint64 stopMs = stop.elapsed();
    std::printf("{\"seconds\": %d, \"duration\": %.3f, \"bytes\": %lld, \"made_in_s\": %.1f, "
                "\"stop_to_ready_ms\": %lld, \"load\": \"%s\"}\n",
                seconds, out.duration, static_cast<long long>(out.bytes), madeIn, stopMs, qPrintable(loadBefore));
    std::fflush(stdout);
    writer.reset();
    QFile::remove(path);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
    QTimer::singleShot(0, &app, [&] { run(dir, seconds); });
    return app.exec();
}

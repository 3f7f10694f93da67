// The MP4 writer's sound track on synthetic sound: where a chunk lands however late its read was, how
// far the sound reaches, and what was heard before the start, checked on the decoded track.

#include "MediaProbe.h"
#include "TestEnv.h"
#include "WriterFeed.h"
#include "WriterTime.h"

#include "RecordingWriter.h"

#include "Await.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;
using namespace lumenframe::test::writerTime;

// How a sound source hands its chunks over: the chunk's stamp is its true time plus `late`
// nanoseconds (a read the scheduler held up; stamps are never early), and `lost` chunks never arrive.
struct SoundDelivery {
    const char *name;
    std::function<int64_t(int chunk)> late;
    std::function<bool(int chunk)> lost;
};

class SoundPlacement : public ::testing::TestWithParam<SoundDelivery> {};

TEST_P(SoundPlacement, ATonePlaysWithinAChunkOfWhenItWasHeard)
{
    const SoundDelivery &delivery = GetParam();
    constexpr int toneChunk = 47; // about 1 s in
    constexpr int chunks = 94;    // about 2 s
    const auto trueTime = [](int chunk) {
        return int64_t(chunk) * RecordingWriter::audioChunk * second / RecordingWriter::audioSampleRate;
    };
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    writer.startAt(0);
    feedPictures(writer, 0, 0, 60);
    for (int c = 0; c < chunks; ++c) {
        if (delivery.lost(c)) continue;
        std::vector<float> samples(RecordingWriter::audioChunk, 0.0f);
        if (c >= toneChunk) {
            for (int i = 0; i < RecordingWriter::audioChunk; ++i)
                samples[i] =
                    0.6f * float(std::sin(double(c * RecordingWriter::audioChunk + i) * 2 * M_PI * 1000 / 48000));
        }
        writer.appendAudio(std::move(samples), trueTime(c) + delivery.late(c));
    }
    await(writer.finish(2 * second));

    const double heard = double(trueTime(toneChunk)) / second;
    EXPECT_NEAR(audioOnset(path), heard, double(chunkTime) / second + 0.001) << delivery.name;
}

INSTANTIATE_TEST_SUITE_P(
    RecordingWriter, SoundPlacement,
    ::testing::Values(
        SoundDelivery{"on time", [](int) { return int64_t(0); }, [](int) { return false; }},
        // Every seventh read comes 90 ms late and every fifth 25 ms: the sound must not move.
        SoundDelivery{"late reads", [](int c) { return c % 7 == 3   ? 90 * ms
                                                       : c % 5 == 0 ? 25 * ms
                                                                    : int64_t(0); },
                      [](int) { return false; }},
        // The reading thread was held up for 170 ms, then read what had piled up at once.
        SoundDelivery{"a stall, then a burst",
                      [](int c) {
                          return c >= 38 && c <= 45 ? (45 - c) * RecordingWriter::audioChunk * second /
                                                              RecordingWriter::audioSampleRate +
                                                          5 * ms
                                                    : int64_t(0);
                      },
                      [](int) { return false; }},
        // The first read came 60 ms late and found five chunks waiting.
        SoundDelivery{"a late first read",
                      [](int c) {
                          return c <= 4 ? (4 - c) * RecordingWriter::audioChunk * second /
                                                  RecordingWriter::audioSampleRate +
                                              60 * ms
                                        : int64_t(0);
                      },
                      [](int) { return false; }},
        // The source lost five chunks (about 107 ms): silence fills in before the tone.
        SoundDelivery{"lost sound", [](int) { return int64_t(0); }, [](int c) { return c >= 5 && c < 10; }}),
    [](const ::testing::TestParamInfo<SoundDelivery> &info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        return name.toStdString();
    });

// The microphone reads until the newest sound it read was captured at soundNeededUntil(the file's end).
// Its first chunk stamped on time and every later one 900 samples late (less than a chunk, so taken as the
// scheduler's), the writer lays those right after each other, 900 samples before their time: the track
// must still reach the picture's end. The stop lies just before a picture's time, so the file ends at it.
TEST(RecordingWriter, SoundReadAsFarAsNeededReachesThePictureEndThoughLaidEarly)
{
    constexpr int64_t chunkTime = int64_t(RecordingWriter::audioChunk) * second / RecordingWriter::audioSampleRate;
    constexpr int64_t late = int64_t(900) * second / RecordingWriter::audioSampleRate;
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    writer.startAt(0);
    feedPictures(writer, 0, 0, 30);
    const int64_t stop = second - 2 * ms;
    const int64_t end = writer.endTime(stop);
    ASSERT_EQ(end, second);
    int64_t readUntil = 0;
    for (int c = 0; readUntil < RecordingWriter::soundNeededUntil(end); ++c) {
        const int64_t captured = int64_t(c) * RecordingWriter::audioChunk * second / RecordingWriter::audioSampleRate;
        const int64_t stamp = captured + (c == 0 ? 0 : late);
        writer.appendAudio(std::vector<float>(RecordingWriter::audioChunk, 0.1f), stamp);
        readUntil = stamp + chunkTime;
    }
    await(writer.finish(stop));

    const QJsonObject info = probe(path);
    const qsizetype picture = qsizetype(
        std::llround(stream(info, "video")["duration"].toString().toDouble() * RecordingWriter::audioSampleRate));
    const qsizetype heard = audioEnd(info);
    EXPECT_GE(heard, picture - 256) << "the sound ends " << picture - heard << " samples before the picture";
}
namespace {

// Upward zero crossings a second in `count` samples from `from` (the pitch of a pure tone).
double pitch(const QVector<float> &samples, qsizetype from, qsizetype count)
{
    int crossings = 0;
    for (qsizetype i = from; i < from + count && i + 1 < samples.size(); ++i)
        crossings += samples[i] <= 0 && samples[i + 1] > 0;
    return crossings * 48000.0 / double(count);
}

} // namespace

// Sound captured before the recording began (a 300 Hz tone) is not in the file: the track starts with
// the picture, with the 1000 Hz tone heard from then on.
TEST(RecordingWriter, SoundFromBeforeTheStartIsLeftOut)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    const int64_t origin = 5 * second;
    writer.startAt(origin);
    feedSound(writer, origin - second, 1.0, 300);
    feedPictures(writer, origin, 0, 60);
    feedSound(writer, origin, 2.0, 1000);
    await(writer.finish(origin + 2 * second));

    const QJsonObject info = probe(path);
    EXPECT_NEAR(stream(info, "audio")["start_time"].toString().toDouble(),
                stream(info, "video")["start_time"].toString().toDouble(), 0.025);
    EXPECT_NEAR(stream(info, "audio")["duration"].toString().toDouble(), 2.0, 0.05);
    const QVector<float> sound = audioSamples(path);
    ASSERT_GE(sound.size(), 48000);
    // From the first chunk on (the encoder's start-up aside), 1000 Hz and nothing of the 300 Hz tone.
    EXPECT_NEAR(pitch(sound, 2048, 4800), 1000, 25);
    EXPECT_NEAR(pitch(sound, 2048, 48000), 1000, 5);
}

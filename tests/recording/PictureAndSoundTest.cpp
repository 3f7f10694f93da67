// Where picture and sound land in the file, from sources whose stamps the test sets and the real writer:
// a picture turns white at the moment a tone starts, and both must land together; the sound must reach the
// picture's end and stop there, however late the stop is handled.

#include "CreatedFile.h"
#include "MediaProbe.h"
#include "WriterTime.h"

#include "RecordingWriter.h"

#include "Await.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;
using namespace lumenframe::test::writerTime;

namespace {

// The timeline's start on the monotonic clock; the writer never reads the clock itself.
constexpr int64_t origin = 10 * second;
// The picture turns white and the tone starts this far in (a picture's time and a sample's).
constexpr int flipPicture = 45;
constexpr int64_t flipSample = int64_t(flipPicture) * rate / 30;

int64_t pictureTime(int n) { return origin + int64_t(n) * second / 30; }
int64_t chunkCaptured(int c) { return origin + int64_t(c) * chunk * second / rate; }

struct Case {
    const char *name;
    // When the user stopped, after the timeline's start.
    int64_t stop;
    // How long past the stop the microphone still hands over sound before the stop reaches it.
    int64_t readOn;
    // How late each chunk's stamp is (stamps are never early); its read returns that much after its last
    // sample was captured.
    std::function<int64_t(int chunk)> late;
    // The first chunk the microphone hands over; the sound before it never comes.
    int firstChunk = 0;
};

int64_t onTime(int) { return 0; }

// Each chunk late by a different part of a chunk, and seven read at once after the reading thread was
// held up for 150 ms.
int64_t lateReads(int c)
{
    if (c >= 30 && c <= 36) return (36 - c) * chunkTime + 5 * ms;
    return (int64_t(c) * 37 % 41) * chunkTime * 95 / 100 / 41;
}

// One hand-over to the writer, at the moment its source would make it.
struct Handover {
    int64_t at;
    std::function<void()> hand;
};

void runInOrder(std::vector<Handover> &handovers)
{
    std::stable_sort(handovers.begin(), handovers.end(),
                     [](const Handover &a, const Handover &b) { return a.at < b.at; });
    for (const Handover &h : handovers)
        h.hand();
    handovers.clear();
}

// Black pictures, white from flipPicture on.
void appendPicture(RecordingWriter &writer, int n)
{
    AVFrame *frame = nullptr;
    // A real source would drop the picture; the test wants every one, and the writer frees them as it goes.
    while (!(frame = writer.takeFrame()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    av_frame_make_writable(frame);
    const uint8_t luma = n >= flipPicture ? 235 : 16;
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + y * frame->linesize[0], luma, size_t(frame->width));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < frame->height / 2; ++y)
            std::memset(frame->data[p] + y * frame->linesize[p], 128, size_t(frame->width / 2));
    writer.appendVideo(frame, pictureTime(n));
}

// Silence, then a 1000 Hz tone from flipSample on.
std::vector<float> chunkSamples(int c)
{
    std::vector<float> samples(chunk, 0.0f);
    for (int i = 0; i < chunk; ++i) {
        const int64_t index = int64_t(c) * chunk + i;
        if (index >= flipSample) samples[size_t(i)] = 0.6f * float(std::sin(double(index) * 2 * M_PI * 1000 / rate));
    }
    return samples;
}

class PictureAndSound : public ::testing::TestWithParam<Case> {};

} // namespace

// The recorder's stop, as the writer sees it: the pictures end at the stop; the sound goes on coming until
// the stop reaches the microphone (at once, or late), and then until it was read a chunk past the file's end.
TEST_P(PictureAndSound, LandTogetherAndEndTogether)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.mp4"));
    RecordingWriter writer(CreatedFile::create(path), RecordingPlan(320, 240), true);
    writer.startAt(origin);
    const int64_t stop = origin + c.stop;

    std::vector<Handover> handovers;
    for (int n = 0; pictureTime(n) < stop; ++n)
        handovers.push_back({pictureTime(n) + 5 * ms, [&writer, n] { appendPicture(writer, n); }});
    int next = c.firstChunk;
    // The newest sample handed over was captured no later than this.
    int64_t readUntil = 0;
    auto readSound = [&](auto more) {
        for (; more(); ++next) {
            const int64_t stamp = chunkCaptured(next) + c.late(next);
            handovers.push_back(
                {stamp + chunkTime, [&writer, n = next, stamp] { writer.appendAudio(chunkSamples(n), stamp); }});
            readUntil = stamp + chunkTime;
        }
    };
    readSound([&] { return chunkCaptured(next) + chunkTime + c.late(next) <= stop + c.readOn; });
    runInOrder(handovers);
    // The stop reaches the microphone: it reads until the file's end is covered.
    const int64_t end = writer.endTime(stop);
    readSound([&] { return readUntil < RecordingWriter::soundNeededUntil(end); });
    runInOrder(handovers);
    const RecordingOutput out = await(writer.finish(stop));
    EXPECT_NEAR(out.duration, double(end - origin) / second, 1e-9);

    // Each picture lies where it was taken: the sound track moves none of them.
    const auto [dark, bright] = brightening(path, QRect(100, 80, 120, 80));
    EXPECT_NEAR(dark, double(flipPicture - 1) / 30, 0.001);
    EXPECT_NEAR(bright, double(flipPicture) / 30, 0.001);
    // The chunks are captured on the track's own grid of chunks, so one stamped on time lands exactly, and
    // stamps are never early; the writer lays a chunk right after the one before while its stamp is less than
    // a chunk late: the tone lands up to a chunk after the white picture, never before.
    const double heard = audioOnset(path);
    EXPECT_GE(heard, bright - 0.001) << "the sound lands " << (bright - heard) * 1000 << " ms before the picture";
    EXPECT_LE(heard, bright + double(chunkTime) / second + 0.001)
        << "the sound lands " << (heard - bright) * 1000 << " ms after the picture";

    const QJsonObject info = probe(path);
    const qsizetype pictureEnd =
        qsizetype(std::llround(stream(info, "video")["duration"].toString().toDouble() * rate));
    EXPECT_EQ(pictureEnd, qsizetype(std::llround(double(end - origin) * rate / second)))
        << "the file is as long as the writer says";
    const qsizetype soundEnd = audioEnd(info);
    EXPECT_GE(soundEnd, pictureEnd - 256) << "the sound ends " << pictureEnd - soundEnd << " samples early";
    // The last chunk may cross the end.
    EXPECT_LE(soundEnd, pictureEnd + chunk) << "the sound runs on " << soundEnd - pictureEnd << " samples";
}

INSTANTIATE_TEST_SUITE_P(
    RecordingWriter, PictureAndSound,
    ::testing::Values(
        // Just before a picture's time: the file ends at the stop.
        Case{"a stop", 3 * second - 2 * ms, 0, onTime},
        // Just after a picture: the file ends where that picture ends, a picture later.
        Case{"a stop just after a picture", 3 * second + 1 * ms, 0, onTime},
        // The stop reaches the microphone 400 ms after the user stopped (a loaded machine, a slow build).
        Case{"a stop handled late", 3 * second - 2 * ms, 400 * ms, onTime},
        Case{"a stop just after a picture handled late", 3 * second + 1 * ms, 400 * ms, onTime},
        Case{"chunks stamped late", 3 * second + 20 * ms, 0, lateReads},
        Case{"chunks stamped late and a stop handled late", 3 * second + 20 * ms, 400 * ms, lateReads},
        // The microphone's sound begins 190 ms into the file: silence before it, and the sound in its place;
        // also with every stamp 400 samples late, between two places on the track's grid.
        Case{"sound that begins late", 3 * second - 2 * ms, 0, onTime, 9},
        Case{"sound that begins late between two chunks' places", 3 * second - 2 * ms, 0,
             [](int) { return int64_t(400) * second / rate; }, 9}),
    [](const ::testing::TestParamInfo<Case> &info) {
        std::string name;
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

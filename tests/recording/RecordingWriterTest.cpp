// The MP4 writer on synthetic pictures, checked with ffprobe on the real files: the picture track, its
// key frames, where the file ends, and a recording with no picture or cancelled.

#include "MediaProbe.h"
#include "TestEnv.h"
#include "WriterFeed.h"
#include "WriterTime.h"

#include "RecordingWriter.h"
#include "recording/RecordingError.h"

#include "Await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;
using namespace lumenframe::test::writerTime;

TEST(RecordingWriter, WritesH264Bt709AndAacWithTheIndexAtTheFront)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(640, 360), true);
    const int64_t origin = 5 * second;
    feedSound(writer, origin - second / 2, 0.4); // before the first picture: dropped
    feedPictures(writer, origin, 0, 150);
    feedSound(writer, origin, 5);
    const RecordingOutput out = await(writer.finish(origin + 5 * second));

    EXPECT_EQ(out.url, QUrl::fromLocalFile(path));
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 360);
    EXPECT_NEAR(out.duration, 5.0, 0.001);
    EXPECT_EQ(out.bytes, QFileInfo(path).size());

    const QJsonObject info = probe(path);
    const QJsonObject video = stream(info, "video");
    EXPECT_EQ(video["codec_name"].toString(), "h264");
    EXPECT_EQ(video["profile"].toString(), "High");
    EXPECT_EQ(video["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(video["width"].toInt(), 640);
    EXPECT_EQ(video["height"].toInt(), 360);
    EXPECT_EQ(video["color_range"].toString(), "tv");
    EXPECT_EQ(video["color_space"].toString(), "bt709");
    EXPECT_EQ(video["color_primaries"].toString(), "bt709");
    EXPECT_EQ(video["color_transfer"].toString(), "bt709");
    EXPECT_EQ(video["has_b_frames"].toInt(), 0);
    EXPECT_EQ(video["r_frame_rate"].toString(), "30/1");
    EXPECT_EQ(video["nb_frames"].toString(), "150");
    EXPECT_NEAR(video["duration"].toString().toDouble(), 5.0, 0.04);

    const QJsonObject audio = stream(info, "audio");
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    EXPECT_EQ(audio["sample_rate"].toString(), "48000");
    EXPECT_EQ(audio["channels"].toInt(), 1);
    EXPECT_NEAR(audio["duration"].toString().toDouble(), 5.0, 0.1);

    const qint64 moov = boxOffset(path, "moov");
    const qint64 mdat = boxOffset(path, "mdat");
    ASSERT_GE(moov, 0);
    ASSERT_GE(mdat, 0);
    EXPECT_LT(moov, mdat);
    EXPECT_EQ(boxOffset(path, "moof"), -1);

    const QList<double> keys = keyFrameTimes(path);
    ASSERT_GE(keys.size(), 3);
    EXPECT_EQ(keys.first(), 0);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6);
    // Nothing of the finish is left beside the recording.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rec.mp4"});
}

TEST(RecordingWriter, AStillScreenAtTheEndLastsUntilTheStop)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    feedPictures(writer, 0, 0, 30);
    const RecordingOutput out = await(writer.finish(3 * second));
    EXPECT_NEAR(out.duration, 3.0, 1e-9);
    const QJsonObject video = stream(probe(path), "video");
    EXPECT_NEAR(video["duration"].toString().toDouble(), 3.0, 0.04);
    EXPECT_TRUE(stream(probe(path), "audio").isEmpty());
}

TEST(RecordingWriter, ALateFirstPictureIsShownFromTheStart)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    writer.startAt(0);
    // The first picture comes 0.4 s after the start.
    feedPictures(writer, 0, 12, 18);
    const RecordingOutput out = await(writer.finish(second));
    EXPECT_NEAR(out.duration, 1.0, 1e-9);
    const QJsonObject video = stream(probe(path), "video");
    EXPECT_NEAR(video["duration"].toString().toDouble(), 1.0, 0.04);
    EXPECT_EQ(video["nb_frames"].toString().toInt(), 18);
}

// Where the file will end is known before it is finished, so the sound can be read up to it: the stop on
// the picture grid, never before the last picture's own end.
TEST(RecordingWriter, TheEndIsKnownBeforeTheFinishAndIsWhereTheFileEnds)
{
    struct Case {
        const char *what;
        int pictures; // at 30 fps from 0
        int64_t stop;
        int64_t end;
    };
    const Case cases[] = {
        {"a stop on a picture's boundary", 30, second, second},
        {"a stop just after the last picture ends where that picture ends", 30, second * 29 / 30 + second / 100,
         second},
        {"a stop between grid points goes to the nearest", 30, second + second / 100, second},
        {"a stop long after the pictures is on the grid", 15, second * 2 + second / 100, second * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        RecordingWriter writer(emptyFile(dir), RecordingPlan(320, 240), false);
        EXPECT_EQ(writer.endTime(c.stop), c.stop) << "no picture yet: the stop itself";
        feedPictures(writer, 0, 0, c.pictures);
        const int64_t end = writer.endTime(c.stop);
        EXPECT_EQ(end, c.end);
        const RecordingOutput out = await(writer.finish(c.stop));
        EXPECT_NEAR(out.duration, double(end) / second, 1e-9);
    }
}

TEST(RecordingWriter, KeyFramesStayTwoSecondsApartWhenPicturesAreSkipped)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    // One picture every half second: 60 pictures would be 30 s apart.
    for (int i = 0; i < 16; ++i)
        feedPictures(writer, int64_t(i) * second / 2 - int64_t(i) * second / 30, i, 1);
    await(writer.finish(8 * second));
    const QList<double> keys = keyFrameTimes(path);
    ASSERT_GE(keys.size(), 4);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6);
}

namespace {

// Hands the writer `count` pictures at 30 fps from 0: a smooth shade with a bright bar that moves 4 pixels
// a picture, so no picture looks like a new scene to the encoder (which would make key frames of its own)
// and pictures far apart look different.
void feedMovingBar(RecordingWriter &writer, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        AVFrame *frame = nullptr;
        while (!(frame = writer.takeFrame()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        av_frame_make_writable(frame);
        const int bar = (i * 4) % (frame->width - 40);
        for (int y = 0; y < frame->height; ++y) {
            uint8_t *row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x)
                row[x] = x >= bar && x < bar + 40 ? 235 : uint8_t(40 + (x + y) / 8);
        }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < frame->height / 2; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, frame->width / 2);
        writer.appendVideo(frame, int64_t(i) * second / 30);
    }
}

// How far apart two pictures are: the mean difference of their pixels' channels (0 to 255).
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size()) return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

// A busy machine skips pictures, and the gap can span the moment a key frame is due: the key frames stay
// at most two seconds apart by the pictures' times all the same, the picture shown before the gap taking
// the key frame's place (the screen showed it there), and the file keeps its length.
TEST(RecordingWriter, KeyFramesStayTwoSecondsApartWhateverPicturesAreSkipped)
{
    struct Run {
        int first; // picture index on the 30 fps grid
        int count;
    };
    struct Case {
        const char *name;
        std::vector<Run> runs;
    };
    std::vector<Run> everySeventh;
    for (int i = 0; i < 240; i += 7)
        everySeventh.push_back({i, 1});
    const Case cases[] = {
        {"a third of a second lost around each key frame's time", {{0, 55}, {66, 50}, {127, 60}, {198, 42}}},
        {"one picture in seven", everySeventh},
        {"nothing for over five seconds", {{0, 30}, {200, 40}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const CreatedFile file = emptyFile(dir);
        const QString &path = file.path();
        RecordingWriter writer(file, RecordingPlan(320, 240), false);
        for (const Run &run : c.runs)
            feedMovingBar(writer, run.first, run.count);
        const RecordingOutput out = await(writer.finish(8 * second));
        EXPECT_NEAR(out.duration, 8.0, 1e-9);

        const QList<double> keys = keyFrameTimes(path);
        ASSERT_GE(keys.size(), 4);
        EXPECT_EQ(keys.first(), 0);
        for (int i = 1; i < keys.size(); ++i)
            EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6) << "after the key frame at " << keys[i - 1] << " s";
        EXPECT_NEAR(stream(probe(path), "video")["duration"].toString().toDouble(), 8.0, 0.04);
        EXPECT_GT(decodedVideoSeconds(path), 7.9);

        // Where the first gap spans two seconds, the key frame shows the picture from before the gap, not
        // the one after it. (A time given to ffmpeg picks the first picture from there on.)
        const auto shown = [&](int index, const char *name) {
            return frameAt(path, index / 30.0 - 0.001, dir.filePath(QLatin1String(name)));
        };
        int lastBefore = 0;
        int after = 0;
        for (const Run &run : c.runs) {
            if (run.first < 60) lastBefore = std::min(run.first + run.count - 1, 59);
            if (run.first > 60 && !after) after = run.first;
        }
        const QImage before = shown(lastBefore, "before.png");
        const QImage atKey = shown(60, "key.png");
        const QImage next = shown(after, "next.png");
        ASSERT_FALSE(atKey.isNull());
        std::printf("key frame against the picture before: %.2f, across the gap: %.2f\n", meanDifference(atKey, before),
                    meanDifference(next, before));
        EXPECT_LT(meanDifference(atKey, before), 3) << "the key frame is not the picture shown before it";
        EXPECT_GT(meanDifference(next, before), 15) << "the pictures on either side of the gap look alike";
    }
}

TEST(RecordingWriter, NoPictureMeansNothingWasRecordedAndNoFile)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    feedSound(writer, 0, 1);
    const Outcome<RecordingOutput> outcome = runTask(writer.finish(second));
    ASSERT_TRUE(outcome.errorAs<RecordingError>());
    EXPECT_EQ(outcome.errorAs<RecordingError>()->description(), "Nothing was recorded");
    EXPECT_FALSE(QFile::exists(path));
}

TEST(RecordingWriter, CancelDeletesTheFileEvenAfterPictures)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    feedPictures(writer, 0, 0, 20);
    writer.cancel();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(writer.takeFrame(), nullptr);
}

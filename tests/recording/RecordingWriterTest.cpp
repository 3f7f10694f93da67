// The MP4 writer on synthetic pictures, checked with ffprobe on the real files: the picture track, its
// key frames, where the file ends, and a recording with no picture or cancelled.

#include "KeyFrameRule.h"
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

    EXPECT_EQ(keyFrameTimes(path), (QList<double>{0, 2, 4}));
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

namespace {

// Hands the writer the pictures at these places on the 30 fps grid from 0: a smooth shade with a bright bar
// that moves 4 pixels a picture, so no two pictures look alike.
void feedMovingBar(RecordingWriter &writer, const QList<int> &indices)
{
    for (const int i : indices) {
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

QList<int> runs(std::initializer_list<std::pair<int, int>> firstAndCount, int step = 1)
{
    QList<int> indices;
    for (const auto &[first, count] : firstAndCount)
        for (int i = first; i < first + count * step; i += step)
            indices << i;
    return indices;
}

QList<double> secondsOf(const QList<int> &indices)
{
    QList<double> seconds;
    for (const int i : indices)
        seconds << i / 30.0;
    return seconds;
}

// Times in seconds, equal to a thousandth (ffprobe prints six decimals).
bool sameTimes(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-3) return false;
    return true;
}

std::string shown(const QList<double> &times)
{
    QStringList parts;
    for (const double t : times)
        parts << QString::number(t, 'f', 3);
    return parts.join(QLatin1Char(' ')).toStdString();
}

} // namespace

// A busy machine skips pictures, and a still stretch gives none for a while: the file holds the pictures
// handed in and no other, and a key frame is the first picture two seconds or more after the one before,
// however long the gap before it.
TEST(RecordingWriter, AKeyFrameIsTheFirstPictureTwoSecondsAfterTheLastAndNothingIsAdded)
{
    struct Case {
        const char *name;
        QList<int> pictures; // places on the 30 fps grid
        QList<int> keys;
    };
    const Case cases[] = {
        {"every picture", runs({{0, 240}}), {0, 60, 120, 180}},
        {"a third of a second lost around each key frame's time",
         runs({{0, 55}, {66, 50}, {127, 60}, {198, 42}}),
         {0, 66, 127, 198}},
        {"one picture in seven", runs({{0, 35}}, 7), {0, 63, 126, 189}},
        {"a still stretch of over five seconds", runs({{0, 30}, {200, 40}}), {0, 200}},
        {"a still stretch just over two seconds after a key frame",
         runs({{0, 61}, {122, 20}, {183, 30}}),
         {0, 60, 122, 183}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const CreatedFile file = emptyFile(dir);
        const QString &path = file.path();
        RecordingWriter writer(file, RecordingPlan(320, 240), false);
        feedMovingBar(writer, c.pictures);
        const RecordingOutput out = await(writer.finish(8 * second));
        EXPECT_NEAR(out.duration, 8.0, 1e-9);
        EXPECT_NEAR(stream(probe(path), "video")["duration"].toString().toDouble(), 8.0, 0.04);

        const QList<double> pictures = pictureTimes(path);
        EXPECT_TRUE(sameTimes(pictures, secondsOf(c.pictures)))
            << "written: " << shown(pictures) << "\ngiven: " << shown(secondsOf(c.pictures));
        const QList<double> keys = keyFrameTimes(path);
        EXPECT_TRUE(sameTimes(keys, secondsOf(c.keys))) << "key frames at " << shown(keys);
        EXPECT_EQ(keyFrameRuleBreaks(pictures, keys), QStringList());
    }
}

// Pictures handed in as the clock runs, as the grabber does, with a still stretch between them: on a
// busy machine the gaps come where the scheduler puts them, and the file still holds each picture given,
// near its time, and follows the key-frame rule.
TEST(RecordingWriter, PicturesHandedInAsTheClockRunsAreWrittenAsGivenUnderTheKeyFrameRule)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    // Each picture at least a picture interval and a bit after the one before, so that no two share a
    // place on the grid: every one given must be in the file.
    constexpr int64_t spacing = second / 30 + second / 200;
    QList<int64_t> given;
    const auto handInFor = [&](int64_t duration) {
        const int64_t from = steadyNanoseconds();
        do {
            if (!given.isEmpty()) {
                if (const int64_t wait = given.last() + spacing - steadyNanoseconds(); wait > 0)
                    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            }
            AVFrame *frame = nullptr;
            while (!(frame = writer.takeFrame()))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            av_frame_make_writable(frame);
            for (int p = 0; p < 3; ++p)
                std::memset(frame->data[p], p ? 128 : int(16 + given.size() * 3 % 200),
                            size_t(frame->linesize[p]) * size_t(p ? frame->height / 2 : frame->height));
            given << steadyNanoseconds();
            writer.appendVideo(frame, given.last());
        } while (given.last() - from < duration);
    };
    handInFor(second);
    // The still stretch: no picture for longer than the key-frame interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    handInFor(second);
    await(writer.finish(std::nullopt));

    QList<double> sinceFirst;
    for (const int64_t at : given)
        sinceFirst << double(at - given.first()) / second;
    const QList<double> pictures = pictureTimes(path);
    ASSERT_EQ(pictures.size(), sinceFirst.size()) << "written: " << shown(pictures) << "\ngiven: " << shown(sinceFirst);
    for (qsizetype i = 0; i < pictures.size(); ++i)
        EXPECT_NEAR(pictures[i], sinceFirst[i], 0.5 / 30 + 1e-3) << "picture " << i;
    EXPECT_EQ(keyFrameRuleBreaks(pictures, keyFrameTimes(path)), QStringList());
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

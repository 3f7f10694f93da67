// The screen recorder on the Xvfb display and the null sink's monitor, checked with ffprobe.

#include "MediaProbe.h"

#include "RecordingFrameSource.h"
#include "RecordingWriter.h"
#include "ScreenRecorder.h"
#include "Screens.h"
#include "recording/RecordingError.h"

#include "Await.h"
#include "Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;

namespace {

// Never hands over a picture; reports the screen unreadable when asked to.
class SilentSource : public RecordingFrameSource {
public:
    void start(RecordingWriter *, std::function<void(QString)> onStop) override { stopped = std::move(onStop); }
    void stop() override {}
    std::function<void(QString)> stopped;
};

class ScreenRecorderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!pulseServer.isEmpty()) qputenv("PULSE_SERVER", pulseServer);
    }

    RecordingTarget wholeDisplay() const
    {
        const QList<Screen> screens = screenSource().screens();
        EXPECT_FALSE(screens.isEmpty());
        return {screens.value(0).displayID.value_or(0), std::nullopt};
    }

    QUrl newFile(const QString &name = QStringLiteral("rec.mp4")) const
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(f.fileName());
    }

    void withoutSoundServer()
    {
        pulseServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + dir.filePath("no-such-server").toLocal8Bit());
    }

    QTemporaryDir dir;
    ScreenRecorder recorder;
    QByteArray pulseServer;
};

} // namespace

TEST_F(ScreenRecorderTest, WholeDisplayWithTheMicrophone)
{
    const QUrl file = newFile();
    EXPECT_TRUE(await(recorder.start(wholeDisplay(), file, true)));
    QTest::qWait(4500);
    const RecordingOutput out = await(recorder.stop());
    EXPECT_EQ(out.width, 1920);
    EXPECT_EQ(out.height, 1080);
    EXPECT_NEAR(out.duration, 4.5, 0.3);

    const QJsonObject info = probe(file.toLocalFile());
    const QJsonObject video = stream(info, "video");
    EXPECT_EQ(video["codec_name"].toString(), "h264");
    EXPECT_EQ(video["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(video["width"].toInt(), 1920);
    EXPECT_EQ(video["height"].toInt(), 1080);
    EXPECT_EQ(video["color_space"].toString(), "bt709");
    EXPECT_EQ(video["color_primaries"].toString(), "bt709");
    EXPECT_EQ(video["color_transfer"].toString(), "bt709");
    EXPECT_EQ(video["color_range"].toString(), "tv");
    EXPECT_EQ(video["r_frame_rate"].toString(), "30/1");
    // How many pictures a loaded machine manages is the benchmark's business; some must be there.
    EXPECT_GE(video["nb_frames"].toString().toInt(), 30);
    const QList<double> keys = keyFrameTimes(file.toLocalFile());
    ASSERT_GE(keys.size(), 2);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6);

    const QJsonObject audio = stream(info, "audio");
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    EXPECT_EQ(audio["sample_rate"].toString(), "48000");
    EXPECT_EQ(audio["channels"].toInt(), 1);
    EXPECT_NEAR(audio["duration"].toString().toDouble(), out.duration, 0.3);
}

TEST_F(ScreenRecorderTest, AnAreaIsRecordedAtItsOwnSize)
{
    RecordingTarget target = wholeDisplay();
    target.rect = Rect(100, 50, 401, 301);
    const QUrl file = newFile();
    EXPECT_FALSE(await(recorder.start(target, file, false)));
    QTest::qWait(1000);
    const RecordingOutput out = await(recorder.stop());
    const QJsonObject info = probe(file.toLocalFile());
    EXPECT_EQ(stream(info, "video")["width"].toInt(), 400);
    EXPECT_EQ(stream(info, "video")["height"].toInt(), 300);
    EXPECT_EQ(out.width, 400);
    EXPECT_TRUE(stream(info, "audio").isEmpty());
}

TEST_F(ScreenRecorderTest, WithoutASoundServerTheScreenIsStillRecorded)
{
    withoutSoundServer();
    const QUrl file = newFile();
    EXPECT_FALSE(await(recorder.start(wholeDisplay(), file, true)));
    QTest::qWait(700);
    await(recorder.stop());
    const QJsonObject info = probe(file.toLocalFile());
    EXPECT_FALSE(stream(info, "video").isEmpty());
    EXPECT_TRUE(stream(info, "audio").isEmpty());
}

TEST_F(ScreenRecorderTest, StoppingBeforeAnyPictureLeavesNoFile)
{
    recorder.setFrameSourceFactory([](const QRect &, const QSize &) { return std::make_unique<SilentSource>(); });
    const QUrl file = newFile();
    await(recorder.start(wholeDisplay(), file, false));
    const Outcome<RecordingOutput> outcome = runTask(recorder.stop());
    ASSERT_TRUE(outcome.errorAs<RecordingError>());
    EXPECT_EQ(outcome.errorAs<RecordingError>()->description(), "Nothing was recorded");
    EXPECT_FALSE(QFile::exists(file.toLocalFile()));
    // Without a recording, stop has nothing to give either.
    EXPECT_TRUE(runTask(recorder.stop()).errorAs<RecordingError>());
}

TEST_F(ScreenRecorderTest, DiscardDeletesTheFileAndANewStartKeepsItsOwn)
{
    const QUrl first = newFile(QStringLiteral("first.mp4"));
    await(recorder.start(wholeDisplay(), first, false));
    QTest::qWait(500);
    // The discard runs on while the next recording starts; it must not touch that one.
    QCoro::Task<> discarding = recorder.discard();
    const QUrl second = newFile(QStringLiteral("second.mp4"));
    await(recorder.start(wholeDisplay(), second, false));
    await(std::move(discarding));
    EXPECT_FALSE(QFile::exists(first.toLocalFile()));
    QTest::qWait(500);
    const RecordingOutput out = await(recorder.stop());
    EXPECT_EQ(out.url, second);
    EXPECT_GT(QFileInfo(second.toLocalFile()).size(), 0);
}

TEST_F(ScreenRecorderTest, AMissingDisplayIsGone)
{
    RecordingTarget target = wholeDisplay();
    target.displayID += 1000;
    const QUrl file = newFile();
    const Outcome<bool> outcome = runTask(recorder.start(target, file, false));
    ASSERT_TRUE(outcome.errorAs<RecordingError>());
    EXPECT_EQ(outcome.errorAs<RecordingError>()->description(), "That display is no longer available");
}

TEST_F(ScreenRecorderTest, AScreenThatCanNoLongerBeReadEndsTheRecording)
{
    SilentSource *source = nullptr;
    recorder.setFrameSourceFactory([&](const QRect &, const QSize &) {
        auto made = std::make_unique<SilentSource>();
        source = made.get();
        return made;
    });
    int failures = 0;
    recorder.onFailure = [&](std::exception_ptr) { ++failures; };
    await(recorder.start(wholeDisplay(), newFile(), false));
    ASSERT_TRUE(source);
    source->stopped(QStringLiteral("gone"));
    EXPECT_TRUE(waitUntil([&] { return failures == 1; }));
    const std::function<void(QString)> lateReport = source->stopped;
    await(recorder.discard());
    // A report that arrives after its recording ended reaches nobody.
    await(recorder.start(wholeDisplay(), newFile("other.mp4"), false));
    lateReport(QStringLiteral("gone"));
    QTest::qWait(50);
    EXPECT_EQ(failures, 1);
    await(recorder.discard());
}

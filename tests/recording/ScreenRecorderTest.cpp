// The screen recorder on the Xvfb display and the null sink's monitor, checked with ffprobe.

#include "KeyFrameRule.h"
#include "MediaProbe.h"
#include "Screenshot.h"

#include "FakeScreens.h"
#include "RecordingFrameSource.h"
#include "RecordingWriter.h"
#include "ScreenRecorder.h"
#include "Screens.h"
#include "recording/RecordingError.h"

#include "Await.h"
#include "ForeignWindow.h"
#include "TestEnv.h"
#include "Wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;

namespace {

// How far past the stop a file may end: a picture taken just before the stop sits on the nearest grid
// point and lasts a picture from there, so the file can end a picture and a half after it.
constexpr double pastTheStop = 1.5 / 30 + 0.005;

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

    // Where a recording goes, cleared of what an earlier case recorded there; created() makes the file, as
    // the recording controller does.
    QUrl newFile(const QString &name = QStringLiteral("rec.mp4")) const
    {
        QFile::remove(dir.filePath(name));
        return QUrl::fromLocalFile(dir.filePath(name));
    }
    static CreatedFile created(const QUrl &file) { return CreatedFile::create(file.toLocalFile()); }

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
    const int64_t asked = steadyNanoseconds();
    EXPECT_TRUE(await(recorder.start(wholeDisplay(), created(file), true)));
    const int64_t started = steadyNanoseconds();
    QTest::qWait(4500);
    // A busy machine grabs few pictures, but the grabs go on to the end: the file holds one from four
    // seconds on before the stop (a recorder that stopped grabbing never gets there).
    ASSERT_TRUE(waitForPictureFrom(file.toLocalFile(), 4.0));
    const int64_t stopping = steadyNanoseconds();
    const double recorded = double(stopping - started) / 1e9;
    const RecordingOutput out = await(recorder.stop());
    EXPECT_EQ(out.width, 1920);
    EXPECT_EQ(out.height, 1080);
    // The file lasts from start to stop, on the picture grid (a loaded machine may wait longer than asked).
    EXPECT_LE(out.duration, double(stopping - asked) / 1e9 + pastTheStop);
    // Nothing after start returned is missing, however late the first picture came: the user acts from
    // the moment the panel shows.
    EXPECT_GE(out.duration, recorded - 1.0 / 30);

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
    EXPECT_GE(video["duration"].toString().toDouble(), recorded - 1.0 / 30);
    // How many pictures a loaded machine manages is the benchmark's business; they must reach the end.
    const QList<double> pictures = pictureTimes(file.toLocalFile());
    ASSERT_FALSE(pictures.isEmpty());
    EXPECT_GE(pictures.last(), 4.0);
    // A loaded machine skips pictures wherever it stalls: whatever it skipped, the key frames follow the
    // rule on the pictures the file holds.
    EXPECT_EQ(keyFrameRuleBreaks(pictures, keyFrameTimes(file.toLocalFile())), QStringList());

    const QJsonObject audio = stream(info, "audio");
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    EXPECT_EQ(audio["sample_rate"].toString(), "48000");
    EXPECT_EQ(audio["channels"].toInt(), 1);
    // The sound reaches the picture's end and stops there, however late the stop reached the microphone:
    // the last chunk may cross the end.
    const qsizetype end = qsizetype(std::llround(video["duration"].toString().toDouble() * 48000));
    const qsizetype heard = audioEnd(info);
    EXPECT_GE(heard, end - 256) << "the sound ends " << end - heard << " samples before the picture";
    EXPECT_LE(heard, end + 1024) << "the sound runs on " << heard - end << " samples past the picture";
}

namespace {

// A window of the application itself, such as the recording panel.
std::unique_ptr<QWidget> ownWindow(const QRect &geometry, const QColor &colour)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                                         Qt::WindowStaysOnTopHint);
    window->setGeometry(geometry);
    window->setAutoFillBackground(true);
    window->setPalette(QPalette(colour));
    return window;
}

bool near(QRgb actual, QRgb expected, int tolerance = 24)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

} // namespace

TEST_F(ScreenRecorderTest, OurOwnWindowsAreLeftOut)
{
    // Another program's green window, and ours (red) shown once the recording runs, as the panel is:
    // half over the green window, half over the bare desktop.
    ForeignWindow other(QRect(100, 100, 400, 300), qRgb(0, 200, 0));
    ASSERT_TRUE(other.isOpen());
    const QUrl file = newFile();
    const int64_t asked = steadyNanoseconds();
    await(recorder.start(wholeDisplay(), created(file), false));
    const std::unique_ptr<QWidget> ours = ownWindow(QRect(300, 250, 400, 300), Qt::red);
    ours->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ours.get()));
    // On the screen itself our window is there...
    const QImage screen = screenshotWhen(QStringLiteral("recording-own-window-on-screen"),
                                         [](const QImage &s) { return near(s.pixel(600, 500), qRgb(255, 0, 0)); });
    EXPECT_TRUE(near(screen.pixel(600, 500), qRgb(255, 0, 0))) << std::hex << screen.pixel(600, 500);
    // ...while the recording goes on until it holds a picture read after our window was seen there.
    const double shown = fileTimeAfter(asked, steadyNanoseconds());
    ASSERT_TRUE(waitForPictureFrom(file.toLocalFile(), shown));
    await(recorder.stop());

    const QList<double> pictures = pictureTimes(file.toLocalFile());
    ASSERT_FALSE(pictures.isEmpty());
    ASSERT_GE(pictures.last(), shown);
    const QImage frame =
        pictureShownAt(file.toLocalFile(), pictures.last(), outputDir() + "/recording-own-windows-left-out.png");
    ASSERT_FALSE(frame.isNull());
    // What lies beneath our window shows instead of it: the other window where it reaches...
    for (const QPoint p : {QPoint(150, 150), QPoint(320, 270), QPoint(480, 380)})
        EXPECT_TRUE(near(frame.pixel(p), qRgb(0, 200, 0)))
            << p.x() << "," << p.y() << " " << std::hex << frame.pixel(p);
    // ...and the desktop's background beyond it (no wallpaper on this display: black).
    for (const QPoint p : {QPoint(600, 500), QPoint(690, 540), QPoint(520, 260)})
        EXPECT_TRUE(near(frame.pixel(p), qRgb(0, 0, 0))) << p.x() << "," << p.y() << " " << std::hex << frame.pixel(p);
}

TEST_F(ScreenRecorderTest, AnAreaIsRecordedAtItsOwnSize)
{
    RecordingTarget target = wholeDisplay();
    target.rect = Rect(100, 50, 401, 301);
    const QUrl file = newFile();
    EXPECT_FALSE(await(recorder.start(target, created(file), false)));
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
    EXPECT_FALSE(await(recorder.start(wholeDisplay(), created(file), true)));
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
    await(recorder.start(wholeDisplay(), created(file), false));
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
    await(recorder.start(wholeDisplay(), created(first), false));
    QTest::qWait(500);
    // The discard runs on while the next recording starts; it must not touch that one.
    QCoro::Task<> discarding = recorder.discard();
    const QUrl second = newFile(QStringLiteral("second.mp4"));
    await(recorder.start(wholeDisplay(), created(second), false));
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
    const Outcome<bool> outcome = runTask(recorder.start(target, created(file), false));
    ASSERT_TRUE(outcome.errorAs<RecordingError>());
    EXPECT_EQ(outcome.errorAs<RecordingError>()->description(), "That display is no longer available");
}

// A screen whose display identifier could not be read is not display 0: a target of display 0 finds no
// display there.
TEST_F(ScreenRecorderTest, AScreenWithoutAnIdentifierIsNoTargetsDisplay)
{
    Screen anonymous = screenSource().screens().value(0);
    anonymous.displayID.reset();
    FakeScreenSource screens;
    screens.list = {anonymous};
    setScreenSource(&screens);
    const Outcome<bool> outcome = runTask(recorder.start(RecordingTarget{0, std::nullopt}, created(newFile()), false));
    setScreenSource(nullptr);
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
    await(recorder.start(wholeDisplay(), created(newFile()), false));
    ASSERT_TRUE(source);
    source->stopped(QStringLiteral("gone"));
    EXPECT_TRUE(waitUntil([&] { return failures == 1; }));
    const std::function<void(QString)> lateReport = source->stopped;
    await(recorder.discard());
    // A report that arrives after its recording ended reaches nobody.
    await(recorder.start(wholeDisplay(), created(newFile("other.mp4")), false));
    lateReport(QStringLiteral("gone"));
    QTest::qWait(50);
    EXPECT_EQ(failures, 1);
    await(recorder.discard());
}

TEST_F(ScreenRecorderTest, AKilledRecorderLeavesAPlayableFile)
{
    const QUrl file = newFile();
    QProcess helper;
    helper.start(QStringLiteral(LUMENFRAME_KILL_HELPER), {file.toLocalFile()});
    ASSERT_TRUE(helper.waitForStarted());
    // Only a hang takes a minute, however slowly a busy machine starts the helper.
    ASSERT_TRUE(waitUntil([&] { return helper.canReadLine() || helper.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(helper.readLine().trimmed(), "recording");
    QTest::qWait(5000);
    // A busy machine encodes late: the kill comes once three seconds of pictures are in the file.
    EXPECT_TRUE(waitForPictureFrom(file.toLocalFile(), 3.0));
    ::kill(pid_t(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(5000));
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
    // At most the last two seconds are lost.
    EXPECT_GE(decodedVideoSeconds(file.toLocalFile()), 3.0);
}

namespace {

// A microphone that delivers its sound in blocks of two seconds: PulseAudio's sine source, loaded into
// the test's sound server and made this process's default source.
class BlockSource {
public:
    BlockSource()
    {
        const QByteArray loaded =
            runTool(QStringLiteral("pactl"),
                    {"load-module", "module-sine-source", "source_name=lumenframe_blocks", "frequency=440"}, false)
                .trimmed();
        bool ok = false;
        module = loaded.toInt(&ok);
        if (!ok) module = -1;
        previous = qgetenv("PULSE_SOURCE");
        qputenv("PULSE_SOURCE", "lumenframe_blocks");
    }
    ~BlockSource()
    {
        if (previous.isEmpty())
            qunsetenv("PULSE_SOURCE");
        else
            qputenv("PULSE_SOURCE", previous);
        if (module >= 0) runTool(QStringLiteral("pactl"), {"unload-module", QString::number(module)}, false);
    }
    bool ready() const { return module >= 0; }

private:
    int module = -1;
    QByteArray previous;
};

double rms(const QVector<float> &samples, qsizetype from, qsizetype count)
{
    double sum = 0;
    for (qsizetype i = from; i < from + count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

// Grey pictures, one a frame interval from the moment the source starts (a moment after the file's
// timeline starts), each taken `late` after its time on the grid, so a test knows where each lies.
class GridSource : public RecordingFrameSource {
public:
    GridSource(std::atomic<int64_t> *origin, int64_t late) : m_origin(origin), m_late(late) {}
    ~GridSource() override { stop(); }
    void start(RecordingWriter *writer, std::function<void(QString)>) override
    {
        const int64_t origin = steadyNanoseconds();
        *m_origin = origin;
        m_thread = std::thread([this, writer, origin] {
            for (int64_t n = 0; !m_stop; ++n) {
                const int64_t at = origin + n * 1000000000 / 30 + (n > 0 ? m_late : 0);
                std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)));
                if (m_stop) break;
                if (AVFrame *frame = writer->takeFrame()) {
                    av_frame_make_writable(frame);
                    for (int p = 0; p < 3; ++p)
                        std::memset(frame->data[p], 128,
                                    size_t(frame->linesize[p]) * size_t(frame->height >> (p ? 1 : 0)));
                    writer->appendVideo(frame, at);
                }
            }
        });
    }
    void stop() override
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<int64_t> *m_origin;
    int64_t m_late;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace

// The stop ends the file at once, though the sound up to it only comes with the source's next block; and
// that sound is in the file, to the picture's end. The file ends on the picture grid, up to a picture and
// a half after the stop, and the sound must reach that end, not only the stop: with a stop just before a
// picture's time, the file ends about at the stop; with pictures taken a little more than half an
// interval late (each then fills the next slot) and a stop just after one, the file ends a picture and a
// half after the stop.
TEST_F(ScreenRecorderTest, AMicrophoneThatDeliversBlocksEndsAtTheStopWithSoundToTheEnd)
{
    constexpr int64_t millisecond = 1000000;
    constexpr int64_t interval = 1000000000 / 30;
    // Samples the sound track may end before the picture (a chunk is 1024).
    constexpr qsizetype within = 256;
    BlockSource blocks;
    ASSERT_TRUE(blocks.ready());
    const struct {
        const char *name;
        int64_t late;
        int64_t offset;
    } cases[] = {
        {"a stop just before a picture's time", 0, -2 * millisecond},
        {"a stop just after a picture taken half an interval late", interval * 51 / 100, 3 * millisecond},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int64_t> origin = 0;
        recorder.setFrameSourceFactory(
            [&](const QRect &, const QSize &) { return std::make_unique<GridSource>(&origin, c.late); });
        const QUrl file = newFile();
        const int64_t asked = steadyNanoseconds();
        ASSERT_TRUE(await(recorder.start(wholeDisplay(), created(file), true)));
        const int64_t stopAt = origin + 100 * interval + c.late + c.offset;
        QTest::qWait(int((stopAt - steadyNanoseconds()) / millisecond) - 20);
        while (steadyNanoseconds() < stopAt)
            std::this_thread::yield();
        const int64_t stopping = steadyNanoseconds();
        const RecordingOutput out = await(recorder.stop());
        // The file begins after start was asked and ends at the stop, on the picture grid.
        const double longest = double(stopping - asked) / 1e9 + pastTheStop;
        EXPECT_LE(out.duration, longest);
        const QJsonObject info = probe(file.toLocalFile());
        const double video = stream(info, "video")["duration"].toString().toDouble();
        EXPECT_LE(video, longest);
        EXPECT_GE(video, 3.0);

        const qsizetype end = qsizetype(std::llround(video * 48000));
        const qsizetype heard = audioEnd(info);
        std::printf("%s: the file ends %lld samples after the stop, the sound %lld samples after the picture\n", c.name,
                    (long long)((out.duration * 1e9 - double(stopping - origin)) * 48000 / 1e9),
                    (long long)(heard - end));
        EXPECT_GE(heard, end - within) << "the sound ends " << end - heard << " samples before the picture";
        // The tone plays to the end of the picture: its last 60 ms as loud as a stretch from the middle.
        const QVector<float> sound = audioSamples(file.toLocalFile());
        const qsizetype tail = 48000 * 6 / 100;
        ASSERT_GE(sound.size(), end);
        const double middle = rms(sound, end / 2, tail);
        EXPECT_GT(middle, 0.01);
        EXPECT_GT(rms(sound, end - tail, tail), middle / 2);
    }
}

// Recording through the application object: the record hot keys' road, a second press that stops, and
// a press while the recording is being saved that does nothing; a save folder deleted while recording;
// the sound track of a known tone; a screen capture while a finished recording uploads; a quit during a
// recording, or while one starts, and nothing started once the quit has begun.

#include "MediaProbe.h"
#include "StandIn.h"
#include "TestTone.h"
#include "TokenProviders.h"

#include "UserDefaults.h"
#include "WorkInFlight.h"
#include "app/LumenframeApp.h"
#include "app/QuitSequence.h"
#include "capture/CaptureRoad.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingPanelView.h"
#include "recording/RecordingRoad.h"
#include "upload/CairnpostRecordingUploader.h"

#include "QuitInProcess.h"
#include "Screenshot.h"
#include "Wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using Phase = RecordingController::Phase;

TEST(RecordingThroughTheApplication, RecordScreenStartsAndASecondPressStops)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    LumenframeApp app(defaults);
    app.settings().setSaveFolder(dir.filePath("Recordings"));
    app.settings().setRecordMicrophone(false);
    app.observeRecording();
    QList<bool> icon;
    QObject::connect(&app.recordingRoad(), &RecordingRoad::recordingIconChanged, [&](bool on) { icon.append(on); });
    RecordingController &recording = app.recordingRoad().recording();

    app.captureRoad().start(HotkeyAction::recordScreen);
    ASSERT_TRUE(waitUntil([&] { return recording.phase() == Phase::recording(); }, 10000));
    EXPECT_EQ(icon, QList<bool>{true});
    EXPECT_TRUE(app.recordingRoad().hud().panel());
    QTest::qWait(700);
    app.captureRoad().start(HotkeyAction::recordArea);
    EXPECT_TRUE(app.recordingIsCapturing());
    ASSERT_TRUE(waitUntil([&] { return recording.phase() == Phase::saved(); }, 20000))
        << recording.phase().message.toStdString();
    EXPECT_EQ(icon.count(true), 1);
    EXPECT_FALSE(icon.last());
    ASSERT_TRUE(recording.output());
    EXPECT_TRUE(QFile::exists(recording.output()->url.toLocalFile()));
    recording.close();
    EXPECT_FALSE(app.recordingRoad().hud().panel());
}

namespace {

// The application whose recordings upload with a session the test gives, once it gives one.
class UploadingApp : public LumenframeApp {
public:
    using LumenframeApp::LumenframeApp;
    std::function<std::unique_ptr<CairnpostRecordingUploader>()> recordingUploader;
    std::unique_ptr<CairnpostRecordingUploader> makeRecordingUploader() override
    {
        return recordingUploader ? recordingUploader() : LumenframeApp::makeRecordingUploader();
    }
};

// The application recording into a save folder of its own; microphone as asked.
class RecordingApp : public ::testing::Test {
protected:
    explicit RecordingApp(bool microphone = false) : defaults(dir.filePath("defaults.json")), app(defaults)
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        app.settings().setSaveFolder(folder());
        app.settings().setRecordMicrophone(microphone);
        app.settings().setPlaySound(false);
        app.observeRecording();
    }

    QString folder() const { return dir.filePath("Recordings"); }
    RecordingController &recording() { return app.recordingRoad().recording(); }
    RecordingPanelView *panel() { return static_cast<RecordingPanelView *>(app.recordingRoad().hud().panel()); }

    // Record Screen, then the same key again after `ms`, as a user does; waits for the saved file.
    void recordFor(int ms, const std::function<void(int elapsed)> &meanwhile = {})
    {
        app.captureRoad().start(HotkeyAction::recordScreen);
        ASSERT_TRUE(waitUntil([&] { return recording().phase() == Phase::recording(); }, 10000));
        for (int elapsed = 0; elapsed < ms; elapsed += 100) {
            if (meanwhile) meanwhile(elapsed);
            QTest::qWait(100);
        }
        app.captureRoad().start(HotkeyAction::recordScreen);
        ASSERT_TRUE(waitUntil([&] { return !recording().isCapturing(); }, 20000));
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    UploadingApp app;
};

class RecordingAppWithMicrophone : public RecordingApp {
protected:
    RecordingAppWithMicrophone() : RecordingApp(true) {}
};

// The loud stretch of a track (above 0.2): its first and last sample, or -1, -1.
std::pair<qsizetype, qsizetype> loudStretch(const QVector<float> &samples)
{
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= 0.2f) continue;
        if (first < 0) first = i;
        last = i;
    }
    return {first, last};
}

} // namespace

// The folder is deleted 1.5 s in: the recording is still saved, where it belongs, and plays.
TEST_F(RecordingApp, ARecordingWhoseFolderWasDeletedIsSavedWhereItBelongs)
{
    recordFor(3000, [&](int elapsed) {
        if (elapsed == 1500) ASSERT_TRUE(QDir(folder()).removeRecursively());
    });
    ASSERT_TRUE(waitUntil([&] { return recording().phase() == Phase::saved(); }, 20000))
        << recording().phase().message.toStdString();
    ASSERT_TRUE(recording().output());
    const QString file = recording().output()->url.toLocalFile();
    EXPECT_TRUE(file.startsWith(folder() + "/"));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(recording().output()->bytes, QFileInfo(file).size());
    EXPECT_GT(decodedVideoSeconds(file), 2.5);
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->title(), "SAVED");
    EXPECT_FALSE(panel()->detail().startsWith("0 bytes")) << panel()->detail().toStdString();
    QTest::qWait(200);
    screenshot("recording-hud-saved-after-folder-deleted");
    recording().close();
}

// A tone of 1000 Hz played for one second in the middle of a recording: in the file it lasts one second
// at 1000 Hz, on a mono track that starts with the picture.
TEST_F(RecordingAppWithMicrophone, TheMicrophoneIsRecordedInMonoAtItsOwnPitch)
{
    Tone tone;
    ASSERT_TRUE(tone.ready());
    recordFor(4000, [&](int elapsed) {
        if (elapsed == 1500) tone.play(1.0, 1000);
    });
    ASSERT_TRUE(waitUntil([&] { return recording().phase() == Phase::saved(); }, 20000))
        << recording().phase().message.toStdString();
    const QString file = recording().output()->url.toLocalFile();
    const QJsonObject info = probe(file);
    const QJsonObject audio = stream(info, "audio");
    ASSERT_FALSE(audio.isEmpty());
    EXPECT_EQ(audio["channels"].toInt(), 1);
    EXPECT_EQ(audio["sample_rate"].toString(), "48000");
    // The track starts with the picture: nothing of it lies before the file's start.
    EXPECT_NEAR(audio["start_time"].toString().toDouble(), stream(info, "video")["start_time"].toString().toDouble(),
                0.03);

    const QVector<float> sound = audioSamples(file);
    const auto [first, last] = loudStretch(sound);
    ASSERT_GE(first, 0);
    EXPECT_NEAR(double(last - first) / 48000, 1.0, 0.06);
    // The pitch, from the upward zero crossings of the tone's middle half second.
    int crossings = 0;
    const qsizetype from = (first + last) / 2 - 12000;
    for (qsizetype i = from; i < from + 24000; ++i)
        crossings += sound[i] <= 0 && sound[i + 1] > 0;
    EXPECT_NEAR(crossings * 2, 1000, 10);
}

// While a finished recording uploads, a record request is dropped and a screen capture goes through.
TEST_F(RecordingApp, AScreenCaptureGoesThroughWhileARecordingUploads)
{
    StandIn standIn;
    const QString token = standIn.signInPro();
    app.recordingUploader = [&standIn, token] {
        return std::make_unique<CairnpostRecordingUploader>(standIn.session(), tokenProvider(token));
    };
    recordFor(800);
    ASSERT_TRUE(waitUntil([&] { return recording().phase() == Phase::saved(); }, 20000));
    // The service holds the upload's first answer for a while.
    StandIn::addFault({{"path", "/api/v4/videos/start"}, {"delayMs", 4000}, {"count", 1}});
    recording().uploadRecording();
    ASSERT_TRUE(recording().isUploading());

    app.captureRoad().start(HotkeyAction::recordScreen);
    app.captureRoad().start(HotkeyAction::captureScreen);
    const QDir saved(folder());
    EXPECT_TRUE(waitUntil([&] { return !saved.entryList({"*.png"}, QDir::Files).isEmpty(); }, 10000))
        << "the screen capture was dropped";
    EXPECT_TRUE(recording().isUploading());
    EXPECT_TRUE(waitUntil([&] { return recording().phase().kind == Phase::Kind::uploaded; }, 30000))
        << recording().phase().message.toStdString();
    StandIn::clearFaults();
    // The record request was dropped: still the one recording.
    EXPECT_EQ(saved.entryList({"*.mp4"}, QDir::Files).size(), 1);
    recording().close();
}

TEST_F(RecordingApp, QuitDuringARecordingSavesItFirst)
{
    app.captureRoad().start(HotkeyAction::recordScreen);
    ASSERT_TRUE(waitUntil([&] { return recording().phase() == Phase::recording(); }, 10000));
    QTest::qWait(700);
    const QuitRun quit = quitInProcess(LumenframeApp::quitWaitLimit, [&](QuitSequence &q) { app.follow(q); });
    EXPECT_EQ(quit.state, QuitSequence::State::finished);
    ASSERT_EQ(recording().phase().kind, Phase::Kind::saved) << recording().phase().message.toStdString();
    ASSERT_TRUE(recording().output());
    const QString file = recording().output()->url.toLocalFile();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_GT(decodedVideoSeconds(file), 0.3) << "the file plays";
    recording().close();
}

// The quit arrives while the recorder is still starting: once started, the recording is stopped and
// saved whole, or it held no picture yet and its file is gone. Never a file that no player opens.
TEST_F(RecordingApp, ARecordingStartingWhenTheQuitBeginsIsSavedWholeOrRemoved)
{
    app.captureRoad().start(HotkeyAction::recordScreen);
    ASSERT_TRUE(waitUntil([&] { return recording().isStarting(); }, 10000));
    const QuitRun quit = quitInProcess(LumenframeApp::quitWaitLimit, [&](QuitSequence &q) { app.follow(q); });
    EXPECT_EQ(quit.state, QuitSequence::State::finished);
    EXPECT_FALSE(recording().isStarting() || recording().isCapturing()) << "the quit ended before the recording";
    const QStringList files = QDir(folder()).entryList({"*.mp4"}, QDir::Files);
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        // Headers alone name a video track: what plays is what decodes.
        EXPECT_GT(decodedFrames(QDir(folder()).filePath(name)), 0) << "no player opens the file";
    }
    if (recording().phase().kind == Phase::Kind::saved) {
        EXPECT_EQ(files.size(), 1);
        EXPECT_GT(decodedFrames(recording().output()->url.toLocalFile()), 0);
    } else {
        EXPECT_EQ(recording().phase(), Phase::failed("Nothing was recorded"));
        EXPECT_TRUE(files.isEmpty());
    }
    // A test whose quit ended too soon still has a recording running.
    if (recording().isStarting()) waitUntil([&] { return recording().phase() == Phase::recording(); }, 10000);
    if (recording().phase() == Phase::recording()) recording().stop();
    waitUntil([&] { return !recording().isCapturing(); }, 20000);
    recording().close();
}

// Hot keys and the tray's rows all go through start(): once the quit has begun it does nothing.
TEST_F(RecordingApp, NothingStartsOnceTheQuitHasBegun)
{
    WorkInFlight::Hold save = WorkInFlight::shared().hold();
    const QuitRun quit = quitInProcess(LumenframeApp::quitWaitLimit, [&](QuitSequence &q) {
        app.follow(q);
        QObject::connect(&q, &QuitSequence::began, [&] {
            QTimer::singleShot(50, [&] {
                app.start(HotkeyAction::captureScreen);
                app.start(HotkeyAction::recordScreen);
            });
            QTimer::singleShot(1500, [&save] { save.reset(); });
        });
    });
    EXPECT_EQ(quit.state, QuitSequence::State::finished);
    EXPECT_FALSE(recording().isStarting() || recording().isCapturing());
    EXPECT_TRUE(QDir(folder()).entryList({"*.png", "*.mp4"}, QDir::Files).isEmpty())
        << "a capture or a recording started during the quit";
}

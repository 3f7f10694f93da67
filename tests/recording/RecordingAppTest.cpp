// Recording through the application object: the record hot keys' road, a second press that stops, and
// a press while the recording is being saved that does nothing.

#include "UserDefaults.h"
#include "app/AppSettings.h"
#include "app/LumenframeApp.h"
#include "capture/CaptureRoad.h"
#include "recording/RecordingRoad.h"

#include "Wait.h"

#include <QTemporaryDir>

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

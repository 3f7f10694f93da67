// The recording road end to end: a real recording of the Xvfb display with the null sink's
// microphone, its panel, its upload to the service stand-in and the link on the clipboard.

#include "FakeRecorder.h"
#include "MediaProbe.h"
#include "ScriptedSession.h"
#include "StandIn.h"
#include "TokenProviders.h"
#include "export/ExportService.h"

#include "FakeScreens.h"
#include "RecordingWriter.h"
#include "UserDefaults.h"
#include "capture/CaptureError.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"
#include "network/Cairnpost.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingPanelView.h"
#include "recording/RecordingRoad.h"
#include "upload/CairnpostRecordingUploader.h"

#include "Await.h"
#include "ForeignWindow.h"
#include "Screenshot.h"
#include "TestEnv.h"
#include "Wait.h"
#include "Xdotool.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using Phase = RecordingController::Phase;
using Kind = RecordingController::Phase::Kind;

namespace {

// The rest of the application as the road sees it: a session the test signs in, and a browser and a
// sign-in that are only recorded.
class FakeHost : public RecordingRoad::Host {
public:
    // Left empty, this stands for a signed-out account: the road then gets no uploader and asks
    // for a sign-in. A test signs in by setting it, at any moment, since it is called anew for
    // each uploader the road wants.
    std::function<std::unique_ptr<CairnpostRecordingUploader>()> uploader;
    QList<QUrl> opened;
    int signIns = 0;
    std::unique_ptr<CairnpostRecordingUploader> makeRecordingUploader() override
    {
        return uploader ? uploader() : nullptr;
    }
    void signIn() override { ++signIns; }
    void openURL(const QUrl &url) override { opened.append(url); }
};

class RecordingRoadTest : public ::testing::Test {
protected:
    // The initialisers rely on the order of the members below: the folder has to exist before the
    // defaults file is placed in it, and the defaults before the settings that are built on them.
    RecordingRoadTest() : defaults(dir.filePath("defaults.json")), settings(defaults)
    {
        settings.setSaveFolder(dir.filePath("Recordings"));
        // Tests that don't look at the sound turn this off again after the road is built, so the
        // road must not work from a copy of the settings made at its construction.
        settings.setRecordMicrophone(true);
        road = std::make_unique<RecordingRoad>(host, settings, ExportService::shared());
        // Connected before a test calls observe(), so that the first state announced is caught as
        // well.
        QObject::connect(road.get(), &RecordingRoad::recordingIconChanged, [this](bool on) { icon.append(on); });
    }

    void signInAs(const QString &token)
    {
        // The token is captured by copy because the factory runs long after this call has
        // returned. Signing in here tells the road nothing; a test that needs it to know calls
        // accountSignedIn() itself.
        host.uploader = [this, token] {
            return std::make_unique<CairnpostRecordingUploader>(standIn.session(), tokenProvider(token));
        };
    }

    RecordingController &controller() { return road->recording(); }

    // Returns right after asking for the stop, while the file is still being finished, so callers
    // wait for the phase they expect next. A failed assertion in here leaves only this helper, and
    // the caller's own wait then fails too.
    void recordScreenFor(int ms)
    {
        await(road->recordScreen());
        ASSERT_EQ(controller().phase(), Phase::recording());
        QTest::qWait(ms);
        controller().stop();
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    StandIn standIn;
    FakeHost host;
    std::unique_ptr<RecordingRoad> road;
    QList<bool> icon;
};

} // namespace

TEST_F(RecordingRoadTest, ARecordingIsUploadedAndItsMarkdownCopied)
{
    settings.setCopyAfterUpload(UploadCopyFormat::markdown);
    // With this on the upload follows the saving by itself, which is why this test never calls
    // uploadRecording().
    settings.setUploadRecordings(true);
    signInAs(standIn.signInPro());
    road->observe();
    recordScreenFor(2000);
    // The wait covers both finishing the file and sending it. If it runs out, the phase's message
    // says what went wrong.
    ASSERT_TRUE(waitUntil([&] { return controller().phase().kind == Kind::uploaded; }, 30000))
        << controller().phase().message.toStdString();
    const QUrl link = controller().phase().link;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[Screen recording](" + link.toString() + ")");
    // The icon is announced off at first, on during the recording and off at the end. The last
    // value matters most: it would be true if the icon stayed lit after the stop.
    EXPECT_EQ(icon.first(), false);
    EXPECT_TRUE(icon.contains(true));
    EXPECT_EQ(icon.last(), false);
    ASSERT_TRUE(road->hud().panel());
    EXPECT_EQ(static_cast<RecordingPanelView *>(road->hud().panel())->title(), "LINK COPIED");
    QTest::qWait(200);
    screenshot("recording-hud-uploaded");

    // The file in the save folder is the one that was uploaded: H.264 with the microphone's sound.
    ASSERT_TRUE(controller().output());
    const QString file = controller().output()->url.toLocalFile();
    // Only the start of the name is compared, since what follows it differs from one recording to
    // the next.
    EXPECT_TRUE(file.startsWith(dir.filePath("Recordings/Lumenframe Recording ")));
    const QJsonObject info = probe(file);
    EXPECT_EQ(stream(info, "video")["codec_name"].toString(), "h264");
    EXPECT_EQ(stream(info, "audio")["codec_name"].toString(), "aac");
}

// The file's transfer goes through the account's session like the service's requests, so a session
// that loses the storage's connection mid-answer is what the road sees.
TEST_F(RecordingRoadTest, AStorageConnectionLostMidAnswerReadsAsOfflineAndKeepsTheRecording)
{
    settings.setRecordMicrophone(false);
    settings.setUploadRecordings(true);
    // The first request gets an address to send the file to, and the sending then breaks off.
    // Anything else is answered with a server error, so an unexpected request would show up as a
    // different message instead of passing unnoticed.
    ScriptedSession session([](const ScriptedRequest &request) {
        if (request.url == Cairnpost::videoStartURL())
            return ScriptedAnswer::json(200, R"({"id":"v1","uploadUrl":"https://storage.example.test/v1"})");
        if (request.method == "PUT") return ScriptedAnswer::failing(QNetworkReply::RemoteHostClosedError);
        return ScriptedAnswer::json(500, {});
    });
    host.uploader = [&session] {
        return std::make_unique<CairnpostRecordingUploader>(&session, tokenProvider(QStringLiteral("tok")));
    };
    road->observe();
    recordScreenFor(800);
    ASSERT_TRUE(waitUntil([&] { return controller().phase().kind == Kind::failed; }, 30000));
    EXPECT_EQ(controller().phase().message, "You're offline. The recording is saved");
    // Exactly two requests, the start and the transfer: after the lost connection the road neither
    // tries again nor reports the upload as complete.
    ASSERT_EQ(session.requests.size(), 2);
    EXPECT_EQ(session.requests[1].method, "PUT");
    ASSERT_TRUE(controller().output());
    // The message promises that the recording is saved, so the file itself is looked for.
    EXPECT_TRUE(QFileInfo::exists(controller().output()->url.toLocalFile()));
    auto *view = static_cast<RecordingPanelView *>(road->hud().panel());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->detail(), "You're offline. The recording is saved");
    QTest::qWait(200);
    screenshot("recording-hud-upload-offline");
}

TEST_F(RecordingRoadTest, AFreeAccountIsSentToThePlans)
{
    settings.setRecordMicrophone(false);
    signInAs(standIn.signInFree());
    road->observe();
    recordScreenFor(800);
    // Automatic uploading was not turned on, so the recording rests as saved until the test asks
    // for the upload. The refusal comes only then, from the service's answer for this account.
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::saved(); }, 20000));
    controller().uploadRecording();
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::needsPro(); }, 20000))
        << controller().phase().message.toStdString();
    auto *view = static_cast<RecordingPanelView *>(road->hud().panel());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->detail(), "Links for recordings need Pro");
    QTest::qWait(200);
    screenshot("recording-hud-needs-pro");
    QWidget *plans = nullptr;
    for (QWidget *child : view->findChildren<QWidget *>())
        if (child->accessibleName() == "See Plans") plans = child;
    ASSERT_TRUE(plans);
    // This click is delivered straight to the button, so unlike one from xdotool it does not
    // depend on which window is on top.
    QTest::mouseClick(plans, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !host.opened.isEmpty(); }));
    EXPECT_EQ(host.opened, QList<QUrl>{Cairnpost::plansURL()});
}

TEST_F(RecordingRoadTest, AnUploadThatWaitsForASignInStartsOnceSignedIn)
{
    settings.setRecordMicrophone(false);
    road->observe();
    recordScreenFor(800);
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::saved(); }, 20000));
    controller().uploadRecording();
    // No uploader has been set in the host yet, and that is what makes the road ask for a sign-in.
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::needsSignIn(); }, 20000));
    // Signing in at another time does nothing; now it starts the upload.
    signInAs(standIn.signInPro());
    // The uploader has to be in place before this call, because the road resumes the waiting
    // upload in answer to it and asks the host for one.
    road->accountSignedIn();
    EXPECT_TRUE(waitUntil([&] { return controller().phase().kind == Kind::uploaded; }, 30000))
        << controller().phase().message.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), controller().phase().link.toString());
}

TEST_F(RecordingRoadTest, AWholeScreenRecordingLeavesItsPanelOut)
{
    settings.setRecordMicrophone(false);
    // Another program's blue window lies where the panel will show, at the bottom centre.
    ForeignWindow under(QRect(600, 900, 720, 180), qRgb(0, 0, 200));
    ASSERT_TRUE(under.isOpen());
    road->observe();
    // Taken before the recording begins, so times counted from it err towards late and never place
    // the panel in the file earlier than it was seen.
    const int64_t asked = platform::steadyNanoseconds();
    await(road->recordScreen());
    QWidget *panel = road->hud().panel();
    ASSERT_TRUE(panel);
    const QRect area = panel->geometry();
    // The panel has to lie wholly on the blue window, or the colour expected beneath it would be
    // wrong at the edges.
    ASSERT_TRUE(QRect(600, 900, 720, 180).contains(area));
    const QPoint middle = area.center();
    // The recording goes on until it holds a picture read after the panel was seen on the screen.
    const QImage screen = screenshotWhen(QStringLiteral("recording-screen-with-panel"),
                                         [&](const QImage &s) { return s.pixel(middle) != qRgb(0, 0, 200); });
    const double shown = fileTimeAfter(asked, platform::steadyNanoseconds());
    // The controller has no output to ask while it records, so the file being written is found by
    // looking in the folder, which holds nothing else yet.
    const QStringList recording = QDir(dir.filePath("Recordings")).entryList({"*.mp4"}, QDir::Files);
    ASSERT_EQ(recording.size(), 1);
    // Stopping earlier could end the file before the panel appeared. If the panel was seen at 1.2
    // seconds and the last picture was from 0.9, that picture would be blue with or without the
    // panel being left out, and the test would prove nothing.
    ASSERT_TRUE(waitForPictureFrom(dir.filePath("Recordings/" + recording.first()), shown));
    controller().stop();
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::saved(); }, 20000));

    const QString file = controller().output()->url.toLocalFile();
    const QList<double> pictures = pictureTimes(file);
    ASSERT_FALSE(pictures.isEmpty());
    // Makes sure the picture examined below comes from a time when the panel was on the screen.
    ASSERT_GE(pictures.last(), shown);
    const QImage frame = pictureShownAt(file, pictures.last(), outputDir() + "/recording-frame-without-panel.png");
    ASSERT_FALSE(frame.isNull());
    // The screen shows the panel; the recording shows the blue window beneath it, edge to edge.
    EXPECT_NE(screen.pixel(middle), qRgb(0, 0, 200));
    for (const QPoint p : {middle, area.topLeft() + QPoint(2, 2), area.bottomRight() - QPoint(2, 2),
                           QPoint(area.left() + 20, middle.y()), QPoint(area.right() - 40, middle.y())}) {
        // Video compression shifts colours a little, so blue may lie between 171 and 229 and red
        // and green below 30. The points are the middle, two opposite corners 2 pixels in, and a
        // place near each end, so a leftover edge or text of the panel would be noticed.
        const QRgb c = frame.pixel(p);
        EXPECT_TRUE(qRed(c) < 30 && qGreen(c) < 30 && std::abs(qBlue(c) - 200) < 30)
            << p.x() << "," << p.y() << " " << std::hex << c;
    }
}

TEST_F(RecordingRoadTest, WithoutASoundServerThePanelSaysNoMicrophone)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    // Points the sound library at a socket that does not exist, so that connecting fails although
    // the setting asks for the microphone. The recording has to go on without sound instead of
    // failing.
    qputenv("PULSE_SERVER", "unix:" + dir.filePath("none").toLocal8Bit());
    road->observe();
    await(road->recordScreen());
    auto *view = static_cast<RecordingPanelView *>(road->hud().panel());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title(), "REC · NO MICROPHONE");
    QTest::qWait(300);
    screenshot("recording-hud-no-microphone");
    controller().discard();
    // The environment belongs to the whole process, so the server is put back for the tests that
    // follow.
    qputenv("PULSE_SERVER", server);
    EXPECT_FALSE(road->hud().panel());
    // The discarded file goes.
    EXPECT_TRUE(waitUntil([&] { return QDir(dir.filePath("Recordings")).entryList(QDir::Files).isEmpty(); }));
}

TEST(RecordingRoadArea, APickedAreaBecomesPointsOfItsDisplay)
{
    DisplayShot shot;
    shot.screen.frame = Rect(0, 0, 1440, 900);
    shot.image = QImage(2880, 1800, QImage::Format_RGB32);
    // The picture has 2880 pixels for 1440 points, two to a point, so each number of the picked
    // area is halved: 200, 100, 400, 300 become 100, 50, 200, 150.
    const Rect points = RecordingRoad::pointRect(shot, Rect(200, 100, 400, 300));
    EXPECT_TRUE(points.equalTo(Rect(100, 50, 200, 150)));
}

TEST_F(RecordingRoadTest, RecordAreaRecordsTheAreaDraggedInTheOverlay)
{
    settings.setRecordMicrophone(false);
    road->observe();
    CaptureService capture;
    OverlayController overlay;
    // Returns while the area is still to be chosen, so the drag can follow from here; the
    // overlay's windows are waited for because a press before they show would go to another
    // window.
    await(road->beginRequest(HotkeyAction::recordArea, capture, overlay));
    ASSERT_TRUE(waitUntil([&] { return !overlay.overlayWindows().isEmpty(); }));
    QTest::qWait(300);
    xdotool({"mousemove", "400", "300"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "1201", "801"});
    // Gives the overlay time to take in the last move before the button is released, since the
    // release fixes the area.
    QTest::qWait(50);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::recording(); }, 10000));
    ASSERT_TRUE(road->hud().outline());
    // The drag spans 801 by 501 from 400, 300, and the frame adds 2 on each side: 398, 298 and 805
    // by 505.
    EXPECT_EQ(road->hud().outline()->geometry(), QRect(398, 298, 805, 505));
    QTest::qWait(800);
    screenshot("recording-area-outline");
    controller().stop();
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::saved(); }, 20000));
    EXPECT_FALSE(road->hud().outline());
    const QJsonObject video = stream(probe(controller().output()->url.toLocalFile()), "video");
    // The sizes are odd as dragged, but H.264 with halved colour resolution needs even ones, so
    // 801 by 501 is recorded as 800 by 500.
    EXPECT_EQ(video["width"].toInt(), 800);
    EXPECT_EQ(video["height"].toInt(), 500);
}

// "Record Screen" on a screen whose display identifier is missing: the capture road's "No displays to
// capture.", and nothing recorded (never display 0 in its place).
TEST_F(RecordingRoadTest, RecordScreenWithoutADisplayIdentifierRecordsNothing)
{
    auto fake = std::make_unique<FakeRecorder>();
    FakeRecorder *recorder = fake.get();
    // The recorder is handed over only if the road asks for one; the pointer kept above lets the
    // test see whether it was ever started.
    road->makeRecorder = [&fake]() -> std::unique_ptr<ScreenRecording> { return std::move(fake); };
    platform::Screen anonymous = platform::screenSource().screens().value(0);
    anonymous.displayID.reset();
    platform::FakeScreenSource screens;
    screens.list = {anonymous};
    // The mouse is put in the middle of the only screen, so a road that picks the screen under the
    // mouse finds this one and has to deal with its missing identifier.
    screens.mouse = Point{anonymous.frame.midX(), anonymous.frame.midY()};
    platform::setScreenSource(&screens);
    std::optional<QString> failure;
    // The exception is caught here so that the real screens are put back before the checks; the
    // fake source is a local and must not stay registered after the test. If nothing is thrown,
    // failure stays empty and the comparison below fails.
    try {
        await(road->recordScreen());
    } catch (const CaptureError &e) {
        failure = e.description();
    }
    platform::setScreenSource(nullptr);
    EXPECT_EQ(failure, "No displays to capture.");
    EXPECT_TRUE(recorder->started.isEmpty());
    EXPECT_EQ(controller().phase(), Phase::idle());
    EXPECT_FALSE(road->hud().panel());
}

// A sign-in resumes only an upload that waited for it: a saved recording nobody asked to upload stays
// on this computer.
TEST_F(RecordingRoadTest, ASignInLeavesASavedRecordingLocal)
{
    settings.setRecordMicrophone(false);
    road->observe();
    recordScreenFor(800);
    ASSERT_TRUE(waitUntil([&] { return controller().phase() == Phase::saved(); }, 20000));
    signInAs(standIn.signInPro());
    // Taken after the sign-in, so that its own requests to the service are not counted.
    const qint64 signedIn = StandIn::lastSequence();
    road->accountSignedIn();
    // There is no event to wait for when nothing should happen, so an upload started by mistake is
    // given a second to show itself.
    QTest::qWait(1000);
    EXPECT_EQ(controller().phase(), Phase::saved());
    // Other requests may follow a sign-in; only those for videos would mean that the recording is
    // being sent. They are checked besides the phase, which could be back at saved after a short
    // attempt.
    for (const QJsonValue v : StandIn::requestsSince(signedIn))
        EXPECT_FALSE(v.toObject().value("path").toString().startsWith("/api/v4/videos/"))
            << v.toObject().value("path").toString().toStdString();
}

// The recording panel's texts and buttons per phase, the windows' places, and the panel and the red
// frame on the Xvfb display (with pictures in build/test-output).

#include "FakeRecorder.h"

#include "recording/RecordingController.h"
#include "recording/RecordingHUD.h"
#include "recording/RecordingPanelView.h"
#include "theme/FontRegistry.h"
#include "theme/Theme.h"

#include "Await.h"
#include "Screenshot.h"
#include "TestEnv.h"
#include "Wait.h"
#include "Xdotool.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using Phase = RecordingController::Phase;

namespace {

// A mismatch prints only the actual origin and size, and the failure is reported at the
// expectation in here rather than at the caller's line, so those four numbers tell which of the
// caller's checks failed. The expectation is not fatal, so the checks after it still run.
void expectRect(const Rect &actual, const Rect &expected)
{
    EXPECT_TRUE(actual.equalTo(expected))
        << actual.minX() << "," << actual.minY() << " " << actual.width() << "x" << actual.height();
}

} // namespace

TEST(RecordingHUDGeometry, PanelAndOutlineFrames)
{
    // The area counts y down from the top of the screen and the frame counts it up from the
    // bottom. The area's bottom edge is at 50 + 300 = 350, which is 900 - 350 = 550 from below.
    // The frame then reaches 2 points further out on each side: x 98, y 548, 404 by 304.
    expectRect(RecordingHUD::outlineFrame(Rect(0, 0, 1440, 900), Rect(100, 50, 400, 300)), Rect(98, 548, 404, 304));
    // Centred across the given width and raised 24 from its bottom edge: (1440 - 430) / 2 = 505.
    expectRect(RecordingHUD::panelFrame(Rect(0, 0, 1440, 875)), Rect(505, 24, 430, 60));
}

TEST(RecordingPanelLook, TitlesDetailsAndButtonsByPhase)
{
    // The size and length feed the expected texts below: 4200000 bytes read as "4.2 MB", so a
    // megabyte is a million bytes here, and 65.4 seconds read as "01:05".
    const RecordingOutput output(QUrl::fromLocalFile("/tmp/a.mp4"), 1920, 1080, 65.4, 4200000);
    struct Case {
        Phase phase;
        bool micMissing;
        bool hasOutput;
        QString title;
        QString detail;
        QStringList buttons;
    };
    // The progress is rounded down, so 0.999 reads 99% and the panel does not claim 100% while the
    // upload is still going on. While saving and uploading there are no buttons at all. The button
    // names are also how other tests find the buttons, through their accessible names.
    const QList<Case> cases{
        {Phase::recording(), false, false, "REC", "01:05 / 10:00", {"Stop", "Discard this recording"}},
        {Phase::recording(), true, false, "REC · NO MICROPHONE", "01:05 / 10:00", {"Stop", "Discard this recording"}},
        {Phase::saving(), false, false, "SAVING", "Finishing the file", {}},
        {Phase::saved(), false, true, "SAVED", "4.2 MB · 01:05", {"Upload", "Show in Files", "Close"}},
        {Phase::uploading(0.999), false, true, "UPLOADING 99%", "4.2 MB", {}},
        {Phase::uploaded(QUrl("https://cairnpost.test/v/abc")),
         false,
         true,
         "LINK COPIED",
         "cairnpost.test/v/abc",
         {"Open", "Show in Files", "Close"}},
        // Without a saved recording the failure was the saving's, with one the upload's.
        {Phase::failed("Nothing was recorded"), false, false, "NOT SAVED", "Nothing was recorded", {"Close"}},
        {Phase::failed("Couldn't save the recording: the disk is full"),
         false,
         false,
         "NOT SAVED",
         "Couldn't save the recording: the disk is full",
         {"Close"}},
        {Phase::failed("Server error"),
         false,
         true,
         "NOT UPLOADED",
         "Server error",
         {"Retry", "Show in Files", "Close"}},
        {Phase::needsSignIn(), false, true, "SAVED", "Sign in to get a link", {"Sign In", "Show in Files", "Close"}},
        {Phase::needsPro(),
         false,
         true,
         "SAVED",
         "Links for recordings need Pro",
         {"See Plans", "Show in Files", "Close"}},
    };
    for (const Case &c : cases) {
        // The same failed phase reads differently with and without an output, so each case has to
        // give look() and actions() matching answers: one takes the output itself, the other only
        // whether there is one. Wrapping the output in an optional gives both branches of the
        // choice a common type.
        const std::optional<RecordingOutput> out = c.hasOutput ? std::optional(output) : std::nullopt;
        const RecordingPanelView::Look look = RecordingPanelView::look(c.phase, 65.2, c.micMissing, out);
        EXPECT_EQ(look.title, c.title);
        EXPECT_EQ(look.detail, c.detail) << c.title.toStdString();
        EXPECT_EQ(RecordingPanelView::actions(c.phase, c.hasOutput), c.buttons) << c.title.toStdString();
    }
    // The colours follow from the phase alone: no output is passed here and the two notices still
    // get their warning look.
    EXPECT_EQ(RecordingPanelView::look(Phase::needsPro(), 0, false, std::nullopt).tint, HUD::warm());
    EXPECT_EQ(RecordingPanelView::look(Phase::needsSignIn(), 0, false, std::nullopt).tone, StatusDot::Tone::warn);
}

TEST(RecordingPanelLook, OwnTextsFitThePanelAndOnlyAnOverlongMessageIsCutAtAWord)
{
    // Whether a text fits depends on its measured width, so the panel's fonts have to be
    // registered before a view is built. With a substitute font the lines could break at other
    // places.
    FontRegistry::registerBundledFonts();
    const RecordingOutput output(QUrl::fromLocalFile("/tmp/a.mp4"), 1920, 1080, 65.4, 4200000);
    const QString longMessage = QStringLiteral(
        "Cairnpost is unavailable right now (HTTP 503) while its storage is moved to a new home. The recording "
        "is still on this computer");
    // The flag says whether the whole detail is expected on a single line. The long message has to
    // stay too long for two lines, or the branch that checks the cut would have nothing to check.
    const std::pair<Phase, bool> cases[] = {
        {Phase::needsPro(), true}, {Phase::needsSignIn(), true}, {Phase::failed(longMessage), false}};
    for (const auto &[phase, fits] : cases) {
        // With no controller behind it the view shows just what present() is given, so the test
        // can put it in a phase without recording anything. Each phase gets a fresh view, and no
        // text is left from the one before.
        RecordingPanelView view(nullptr, {}, {});
        const RecordingPanelView::Look look = RecordingPanelView::look(phase, 0, false, output);
        view.present(look, RecordingPanelView::actions(phase, true));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QStringList lines = view.shownDetailLines();
        const QString shown = view.shownDetail();
        SCOPED_TRACE(shown.toStdString());
        if (fits) {
            // Comparing the list with one whole detail rules out both a wrap onto a second line
            // and a shortened text.
            EXPECT_EQ(lines, QStringList{look.detail});
        } else {
            // Two lines, the second cut after a whole word.
            ASSERT_EQ(lines.size(), 2);
            ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
            // Without the ellipsis the rest has to be a beginning of the full message, and the
            // character that follows it there must not belong to a word. Cut as "to a new…", the
            // next character is a space and the check passes; cut as "to a ne…", it is the "w" and
            // the check fails. The index is within the message only when something was really cut
            // off.
            const QString kept = shown.chopped(1);
            EXPECT_TRUE(look.detail.startsWith(kept));
            EXPECT_FALSE(look.detail.at(kept.size()).isLetterOrNumber()) << "a word was cut";
        }
        if (phase.kind == Phase::Kind::needsPro) {
            // Saving an image does not create missing folders, so the output folder is made first.
            QDir().mkpath(outputDir());
            view.grab().save(outputDir() + QStringLiteral("/recording-panel-needs-pro.png"));
        }
    }
}

// A recording that could not be finished but was kept: the panel says it was not saved, and its detail
// reads the whole message, over two lines.
TEST(RecordingPanelLook, AFailureToFinishShowsItsWholeMessageOnTheLine)
{
    FontRegistry::registerBundledFonts();
    const Phase phase = Phase::failed(QStringLiteral(
        "Couldn't save the recording: kept as recorded, since reading it back failed (Input/output error)"));
    RecordingPanelView view(nullptr, {}, {});
    // Without an output the failure counts as the saving's, which gives the title "NOT SAVED" and,
    // in actions() below, no button that needs a file.
    const RecordingPanelView::Look look = RecordingPanelView::look(phase, 0, false, std::nullopt);
    EXPECT_EQ(look.title, "NOT SAVED");
    view.present(look, RecordingPanelView::actions(phase, false));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QDir().mkpath(outputDir());
    view.grab().save(outputDir() + QStringLiteral("/recording-panel-kept-as-recorded.png"));
    const QStringList lines = view.shownDetailLines();
    EXPECT_EQ(lines.size(), 2);
    // Joining the lines with one space gives back the message only if the break replaced a space
    // and no character was dropped, so this covers the words on both sides of the break.
    EXPECT_EQ(lines.join(u' '), phase.message);
    for (const QString &line : lines)
        EXPECT_FALSE(line.endsWith(QStringLiteral("…"))) << line.toStdString();
    // A second line must not make the panel grow: it keeps the size that panelFrame() places on
    // the screen.
    EXPECT_EQ(view.size(), QSize(430, 60));
}

class RecordingHUDTest : public ::testing::Test {
protected:
    // The checks in here are EXPECT and not ASSERT, since a fatal assertion returns a value and
    // does not compile in a constructor.
    RecordingHUDTest()
    {
        auto fake = std::make_unique<FakeRecorder>();
        // Taken before the move below, after which the controller owns the recorder. The pointer
        // is only borrowed, for tests to set how the recorder behaves, and is good for as long as
        // the controller keeps it.
        recorder = fake.get();
        controller = std::make_unique<RecordingController>(
            std::move(fake), [](RecordingOutput, UploadProgress) -> QCoro::Task<QUrl> { co_return QUrl(); },
            [](const QUrl &) {}, [] { return false; }, [] { return QDateTime::currentDateTime(); },
            std::chrono::milliseconds(12000));
        // Without the window manager the backdrop gets exactly the screen's geometry and no
        // decoration. Its one known colour lets a test tell an uncovered pixel from one the frame
        // or the panel has painted.
        backdrop.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        backdrop.setAutoFillBackground(true);
        backdrop.setPalette(QPalette(QColor(0x30, 0x50, 0x70)));
        backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    }

    // On an empty list value(0) gives a default screen, where an index would be out of bounds.
    platform::Screen screen() const { return platform::screenSource().screens().value(0); }

    // Returns once the start has finished, so a panel built afterwards finds the controller
    // already recording. The target is the same for all the tests: whether a frame appears depends
    // on the area each one hands to hud.show().
    void startRecording()
    {
        await(controller->start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(dir.path()), true));
    }

    // Members are destroyed from the last to the first, so the HUD goes before the controller
    // whose pointer its panels were given, and the folder goes last.
    QTemporaryDir dir;
    FakeRecorder *recorder = nullptr;
    std::unique_ptr<RecordingController> controller;
    RecordingHUD hud;
    QWidget backdrop;
};

TEST_F(RecordingHUDTest, AnAreaRecordingShowsThePanelAndARedFrameOutsideTheArea)
{
    // Has to be set before the start, when the recorder finds out whether it has a microphone; the
    // title checked at the end depends on it.
    recorder->microphoneWorks = false;
    startRecording();
    const Rect area(300, 200, 640, 360);
    hud.show(new RecordingPanelView(controller.get(), {}, {}), screen(), area);
    // The second show() has to replace the first panel, not add to it. The count below takes only
    // visible panels, since a replaced one may still exist until its deletion.
    hud.show(new RecordingPanelView(controller.get(), {}, {}), screen(), area);
    ASSERT_TRUE(hud.panel());
    ASSERT_TRUE(hud.outline());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(hud.outline()));
    int panels = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        panels += qobject_cast<RecordingPanelView *>(w) && w->isVisible();
    EXPECT_EQ(panels, 1);
    // Clicks on the frame have to reach the window being recorded.
    EXPECT_TRUE(hud.outline()->windowFlags() & Qt::WindowTransparentForInput);

    const QRect panel = hud.panel()->geometry();
    const QSize display = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(panel.size(), QSize(430, 60));
    // QRect counts its right edge as the last pixel inside, so the centre of an even width falls
    // one to the left: at 1920 the panel spans 745 to 1174, whose middle is 959.
    EXPECT_EQ(panel.center().x(), display.width() / 2 - 1);

    // The area starts at x 300 and the frame is 2 wide outside it, so x 299 lies on its left band,
    // and y 400 is between the area's top at 200 and its bottom at 560. The screen needs a moment
    // to show new windows, hence the wait for the colour.
    const QImage shot = screenshotWhen(QStringLiteral("recording-hud-recording-area"), [](const QImage &s) {
        return s.pixelColor(299, 400).red() > 200 && s.pixelColor(299, 400).green() < 130;
    });
    const QColor band = shot.pixelColor(299, 400);
    EXPECT_GT(band.red(), 200);
    EXPECT_LT(band.green(), 130);
    // Inside the area nothing is covered: the backdrop shows.
    EXPECT_EQ(shot.pixelColor(301, 400), QColor(0x30, 0x50, 0x70));
    EXPECT_EQ(shot.pixelColor(640, 380), QColor(0x30, 0x50, 0x70));
    EXPECT_EQ(static_cast<RecordingPanelView *>(hud.panel())->title(), "REC · NO MICROPHONE");
    hud.hide();
}

TEST_F(RecordingHUDTest, StopHidesTheFrameAtOnceAndThePanelShowsTheSavedFile)
{
    startRecording();
    hud.show(new RecordingPanelView(controller.get(), {}, {}), screen(), Rect(200, 150, 500, 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
    // The panel follows the controller by itself, but the frame and the closing of the panel are
    // left to whoever owns the HUD, a part this handler plays here. Without it the frame would
    // stay after Stop and close() would leave the panel open.
    QObject::connect(controller.get(), &RecordingController::phaseChanged, [this](const Phase &p) {
        if (p.kind != Phase::Kind::recording) hud.hideOutline();
        if (p.kind == Phase::Kind::idle) hud.hide();
    });
    auto *view = static_cast<RecordingPanelView *>(hud.panel());
    EXPECT_EQ(view->shownActions(), (QStringList{"Stop", "Discard this recording"}));
    // The user clicks Stop; the panel takes the click without being activated.
    QWidget *stop = nullptr;
    for (QWidget *child : hud.panel()->findChildren<QWidget *>())
        if (child->accessibleName() == "Stop") stop = child;
    ASSERT_TRUE(stop);
    // The click is a real one from the X server, which needs screen coordinates and lands on
    // whatever window is on top there, so it also tests that the panel can be reached.
    const QPoint at = stop->mapToGlobal(stop->rect().center());
    QTest::qWait(100);
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind != Phase::Kind::recording; }));
    // Asked before the wait for the saved phase, because the frame has to go when recording ends
    // and not when the file is finished.
    EXPECT_FALSE(hud.outline());
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    EXPECT_EQ(view->title(), "SAVED");
    EXPECT_EQ(view->detail(), "4.2 MB · 00:12");
    EXPECT_EQ(view->shownActions(), (QStringList{"Upload", "Show in Files", "Close"}));
    QTest::qWait(200);
    screenshot("recording-hud-saved");
    controller->close();
    // No wait is needed: close() leads to the idle phase, and the handler above hides the panel
    // within the same call.
    EXPECT_FALSE(hud.panel());
}

TEST_F(RecordingHUDTest, AWholeScreenRecordingShowsNoFrame)
{
    startRecording();
    // Without an area only the panel is made, and outline() stays null.
    hud.show(new RecordingPanelView(controller.get(), {}, {}), screen(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
    EXPECT_FALSE(hud.outline());
    QTest::qWait(200);
    screenshot("recording-hud-recording-screen");
    hud.hide();
    EXPECT_FALSE(hud.panel());
}

// A recording that could not be saved (a full disk) reads as a saving failure, not as an upload's.
TEST_F(RecordingHUDTest, ASavingFailureReadsAsOne)
{
    // The error is thrown when the recording is stopped, so the start succeeds as usual. Its text
    // becomes the end of the panel's message, after "Couldn't save the recording: ".
    recorder->stopError = std::make_exception_ptr(RecordingError::writer("the disk is full"));
    startRecording();
    hud.show(new RecordingPanelView(controller.get(), {}, {}), screen(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
    // stop() only begins the finishing, so the outcome has to be waited for.
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Phase::Kind::failed; }));
    auto *view = static_cast<RecordingPanelView *>(hud.panel());
    EXPECT_EQ(view->title(), "NOT SAVED");
    EXPECT_EQ(view->detail(), "Couldn't save the recording: the disk is full");
    EXPECT_EQ(view->shownActions(), QStringList{"Close"});
    QTest::qWait(200);
    screenshot("recording-hud-not-saved");
    hud.hide();
}

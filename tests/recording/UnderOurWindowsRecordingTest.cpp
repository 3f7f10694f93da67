// What a recording shows under the recording's own panel and the red frame round a recorded area, on a
// desktop whose background is painted on the root with no wallpaper property naming it: the background
// and the windows beneath, never a black hole.

#include "FakeRecorder.h"
#include "MediaProbe.h"

#include "ScreenRecorder.h"
#include "Screens.h"
#include "recording/RecordingController.h"
#include "recording/RecordingHUD.h"
#include "recording/RecordingPanelView.h"

#include "Await.h"
#include "ForeignWindow.h"
#include "PaintedRootBackground.h"
#include "Screenshot.h"
#include "TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;

namespace {

const QSize display(1920, 1080);

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
           std::abs(qBlue(a) - qBlue(b)) < 40;
}

// Counts the points of `place` (clear of its edges and of the quarters' seams) that `picture` (the whole
// screen) shows as the background; fails at the first that it does not.
int expectBackground(const QImage &picture, const QRect &place, const char *when)
{
    int compared = 0;
    for (int y = place.top() + 8; y < place.bottom() - 7; y += 8) {
        for (int x = place.left() + 8; x < place.right() - 7; x += 8) {
            if (std::abs(x - display.width() / 2) < 8 || std::abs(y - display.height() / 2) < 8) continue;
            const QRgb expected = PaintedRootBackground::quarterColour(display, {x, y});
            if (!near(picture.pixel(x, y), expected)) {
                ADD_FAILURE() << when << ": " << x << "," << y << " " << std::hex << picture.pixel(x, y) << " not "
                              << expected;
                return compared;
            }
            ++compared;
        }
    }
    return compared;
}

class UnderOurWindowsRecording : public ::testing::Test {
protected:
    UnderOurWindowsRecording()
    {
        auto fake = std::make_unique<FakeRecorder>();
        controller = std::make_unique<RecordingController>(
            std::move(fake), [](RecordingOutput, UploadProgress) -> QCoro::Task<QUrl> { co_return QUrl(); },
            [](const QUrl &) {}, [] { return false; }, [] { return QDateTime::currentDateTime(); },
            std::chrono::milliseconds(12000));
    }

    Screen screen() const { return screenSource().screens().value(0); }

    // Records `target` for two seconds with the recording's windows up and returns its last picture,
    // written to the test output as `name`.
    QImage recordTwoSeconds(const std::optional<Rect> &area, const QString &name)
    {
        hud.show(new RecordingPanelView(controller.get(), {}, {}), screen(), area);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
        if (area) EXPECT_TRUE(QTest::qWaitForWindowExposed(hud.outline()));
        QTest::qWait(300);
        screenshot(name + QStringLiteral("-on-screen"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rec.mp4"));
        ScreenRecorder recorder;
        await(recorder.start(RecordingTarget{screen().displayID.value_or(0), area}, CreatedFile::create(file), false));
        QTest::qWait(2000);
        await(recorder.stop());
        hud.hide();
        // On a busy machine the last picture can be read well before the end: the one still shown then.
        return pictureShownAt(file, -0.3, outputDir() + "/" + name + ".png");
    }

    PaintedRootBackground background{PaintedRootBackground::quarters(display)};
    std::unique_ptr<RecordingController> controller;
    RecordingHUD hud;
};

} // namespace

TEST_F(UnderOurWindowsRecording, RecordScreenShowsTheBackgroundAndWindowsUnderThePanel)
{
    ASSERT_TRUE(background.isPainted());
    const QRect panel = RecordingHUD::toWindowGeometry(RecordingHUD::panelFrame(screen().visibleFrame));
    // Another program's window under the left part of the panel.
    const QRect beneath(panel.left() - 40, panel.top() - 40, panel.width() / 3, panel.height() + 80);
    ForeignWindow window(beneath, qRgb(250, 240, 90));
    ASSERT_TRUE(window.isOpen());

    const QImage picture = recordTwoSeconds(std::nullopt, QStringLiteral("recording-screen-under-panel"));
    ASSERT_EQ(picture.size(), display);
    int compared = 0;
    for (int y = panel.top() + 4; y < panel.bottom() - 3; y += 6) {
        for (int x = panel.left() + 4; x < panel.right() - 3; x += 6) {
            // Edges blur in the video: only points clear of every edge count.
            if (std::abs(x - display.width() / 2) < 8 || std::abs(x - beneath.right()) < 8) continue;
            const QRgb expected =
                beneath.contains(x, y) ? qRgb(250, 240, 90) : PaintedRootBackground::quarterColour(display, {x, y});
            ASSERT_TRUE(near(picture.pixel(x, y), expected))
                << x << "," << y << " " << std::hex << picture.pixel(x, y) << " not " << expected;
            ++compared;
        }
    }
    EXPECT_GT(compared, 200);
}

TEST_F(UnderOurWindowsRecording, RecordAreaShowsTheBackgroundAndWindowsInsideTheRedFrame)
{
    ASSERT_TRUE(background.isPainted());
    const Rect area(700, 300, 640, 400);
    const QRect inArea(760, 360, 200, 150);
    ForeignWindow window(inArea, qRgb(250, 240, 90));
    ASSERT_TRUE(window.isOpen());

    const QImage picture = recordTwoSeconds(area, QStringLiteral("recording-area-inside-frame"));
    ASSERT_EQ(picture.size(), QSize(640, 400));
    int compared = 0;
    for (int y = 4; y < picture.height() - 4; y += 9) {
        for (int x = 4; x < picture.width() - 4; x += 9) {
            const QPoint onRoot(x + 700, y + 300);
            if (std::abs(onRoot.x() - display.width() / 2) < 8 || std::abs(onRoot.y() - display.height() / 2) < 8)
                continue;
            const QRect grown = inArea.adjusted(-8, -8, 8, 8), shrunk = inArea.adjusted(8, 8, -8, -8);
            if (grown.contains(onRoot) && !shrunk.contains(onRoot)) continue;
            const QRgb expected =
                shrunk.contains(onRoot) ? qRgb(250, 240, 90) : PaintedRootBackground::quarterColour(display, onRoot);
            ASSERT_TRUE(near(picture.pixel(x, y), expected))
                << onRoot.x() << "," << onRoot.y() << " " << std::hex << picture.pixel(x, y) << " not " << expected;
            ++compared;
        }
    }
    EXPECT_GT(compared, 1000);
}

TEST_F(UnderOurWindowsRecording, AWindowOfOursThatAppearsAndMovesDuringARecordingIsLeftOutWhereverItIs)
{
    ASSERT_TRUE(background.isPainted());
    hud.show(new RecordingPanelView(controller.get(), {}, {}), screen(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rec.mp4"));
    ScreenRecorder recorder;
    await(recorder.start(RecordingTarget{screen().displayID.value_or(0), std::nullopt}, CreatedFile::create(file),
                         false));
    QTest::qWait(600);
    // Once the recording runs (the background under the panel already read), a window of ours opens in
    // one quarter, away from the panel, then moves to another.
    const QRect first(200, 150, 320, 220), second(1350, 250, 320, 220);
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    window.setPalette(palette);
    window.setGeometry(first);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shownAt = [](const QRect &where) {
        return [where](const QImage &s) { return s.pixel(where.center()) == qRgb(255, 0, 255); };
    };
    // Each place is held for a second once the window is seen there on the screen itself.
    ASSERT_TRUE(
        shownAt(first)(screenshotWhen(QStringLiteral("recording-own-window-appears-on-screen"), shownAt(first))));
    QTest::qWait(1000);
    window.move(second.topLeft());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry() == second; }, 2000));
    ASSERT_TRUE(
        shownAt(second)(screenshotWhen(QStringLiteral("recording-own-window-moves-on-screen"), shownAt(second))));
    QTest::qWait(1000);
    await(recorder.stop());
    hud.hide();

    const QImage appeared = frameAt(file, -1.5, outputDir() + QStringLiteral("/recording-own-window-appears.png"));
    const QImage moved = pictureShownAt(file, -0.3, outputDir() + QStringLiteral("/recording-own-window-moves.png"));
    ASSERT_EQ(appeared.size(), display);
    ASSERT_EQ(moved.size(), display);
    EXPECT_GT(expectBackground(appeared, first, "where it opened"), 300);
    EXPECT_GT(expectBackground(moved, second, "where it moved"), 300);
    EXPECT_GT(expectBackground(moved, first, "where it was"), 300);
}

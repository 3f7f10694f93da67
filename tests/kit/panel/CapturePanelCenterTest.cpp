/*
 * Drives a panel center against fake screens and checks where its windows land, which panels it
 * drops and when idle ones close. The fixture supplies two displays and models whose uploads start
 * and end by hand through one shared gate. Time is handed to tick() as a date, so idle delays of
 * many seconds pass without waiting. Screen rectangles are in points with y up, while the expected
 * window rectangles are Qt's with y down, hence the subtractions from 900, the height of the
 * primary screen.
 */
#include "FakeScreens.h"
#include "FakeUploader.h"
#include "delivery/UploadDelivery.h"
#include "export/ExportService.h"
#include "panel/CapturePanelCenter.h"
#include "panel/CapturePanelModel.h"
#include "panel/CapturePanelView.h"
#include "panel/CapturePanelWindow.h"
#include "panel/PanelThumbnailView.h"
#include "theme/FontRegistry.h"
#include "theme/Motion.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumenframe;
using test::FakeUploader;
using test::UploadGate;

namespace {

// Builds a fake display. The native rectangle takes x and size from the frame but has its top at
// 0, whatever the frame's minY.
platform::Screen screen(quint32 id, Rect frame, Rect visible)
{
    platform::Screen s;
    s.name = QStringLiteral("D%1").arg(id);
    s.frame = frame;
    s.visibleFrame = visible;
    s.displayID = id;
    s.nativeGeometry = QRect(int(frame.minX()), 0, int(frame.width()), int(frame.height()));
    return s;
}

class CapturePanelCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FontRegistry::registerBundledFonts();
        // Reduced motion, so a test can compare window positions right after a call. The override
        // outlives the fixture object, so TearDown has to lift it.
        Motion::setOverride(true);
        screens.list = {screen(1, Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)),
                        screen(2, Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080))};
    }
    void TearDown() override { Motion::setOverride(std::nullopt); }

    // Gives a new model on each call, in the copied phase. The uploader factory captures the
    // fixture to reach its gate, so a model must not start an upload once the fixture is gone. The
    // failure hook returns nothing and so adds no sentence to an error.
    std::shared_ptr<CapturePanelModel> model()
    {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return CapturePanelModel::make(
            image, QByteArrayLiteral("png"), QStringLiteral("10 × 10 px · screen"), QStringLiteral("a.png"),
            CapturePanelPhase::copied(), [this] { return std::make_shared<FakeUploader>(&gate); },
            [](const UploadResult &) { return UploadDelivery::ready(QStringLiteral("Link copied")); }, [] { return std::nullopt; }, [] {});
    }

    // A model without a window gives an empty rectangle, so a panel closed by mistake fails the
    // comparison instead of crashing the test.
    QRect geometry(CapturePanelCenter &center, const std::shared_ptr<CapturePanelModel> &m)
    {
        CapturePanelWindow *w = center.window(m.get());
        return w ? w->geometry() : QRect();
    }

    platform::FakeScreenSource screens;
    UploadGate gate;
};

} // namespace

TEST_F(CapturePanelCenterTest, PanelsStackUpFromTheBottomRightCorner)
{
    CapturePanelCenter center(ExportService::shared(), screens);
    auto a = model(), b = model(), c = model();
    for (const auto &m : {a, b, c})
        center.show(m, screens.list[0]);
    // Visible frame (0, 0, 1440, 875) in points, y up; the primary is 900 high.
    const QRect newest(1440 - 16 - 320, 900 - 16 - 88, 320, 88);
    // The newest panel takes the corner at x 1104, y 796. Older ones sit 98 higher each, which is
    // 88 of height and a gap of 10: 698 for b, 600 for a.
    EXPECT_EQ(geometry(center, c), newest);
    EXPECT_EQ(geometry(center, b), newest.translated(0, -98));
    EXPECT_EQ(geometry(center, a), newest.translated(0, -196));
    EXPECT_EQ(center.models(), (QList<std::shared_ptr<CapturePanelModel>>{c, b, a}));
}

// A failure whose message takes more lines makes its panel taller; the panels above make room, and one
// lifted past the top margin no longer fits.
TEST_F(CapturePanelCenterTest, APanelGrownByItsMessageLiftsThePanelsAboveIt)
{
    CapturePanelCenter center(ExportService::shared(), screens);
    auto a = model(), b = model(), c = model();
    for (const auto &m : {a, b, c})
        center.show(m, screens.list[0]);
    const QRect newest(1440 - 16 - 320, 900 - 16 - 88, 320, 88);
    // Two lines: "You're offline. The capture is" / "still in Recent".
    b->preview(CapturePanelPhase::failed(QStringLiteral("You're offline. The capture is still in Recent")), {});
    EXPECT_EQ(geometry(center, c), newest);
    // The panel grows upwards: its bottom stays at 698 + 88 = 786 and its top moves from 698 to
    // 684. Panel a then ends at 586 + 88 = 674, which keeps the gap of 10.
    EXPECT_EQ(geometry(center, b), QRect(newest.x(), newest.y() - 98 - 14, 320, 88 + 14));
    EXPECT_EQ(geometry(center, a), newest.translated(0, -196 - 14));
    EXPECT_EQ(center.window(b.get())->content()->size(), QSize(320, 102));
    // Back to one line: back to the column of equal panels.
    b->preview(CapturePanelPhase::copied(), {});
    EXPECT_EQ(geometry(center, b), newest.translated(0, -98));
    EXPECT_EQ(geometry(center, a), newest.translated(0, -196));

    // Room for two panels of one line only: a taller one below pushes the older one out.
    screens.list = {screen(1, Rect(0, 0, 800, 230), Rect(0, 0, 800, 230))};
    // Two plain panels need 16 + 88 + 10 + 88 + 16 = 218 of the 230 points. The second message
    // line makes that 232, so the older panel d has to go although it is not the one that grew.
    CapturePanelCenter small(ExportService::shared(), screens);
    auto d = model(), e = model();
    small.show(d, std::nullopt);
    small.show(e, std::nullopt);
    EXPECT_EQ(small.count(), 2);
    e->preview(CapturePanelPhase::failed(QStringLiteral("You're offline. The capture is still in Recent")), {});
    EXPECT_EQ(small.models(), (QList<std::shared_ptr<CapturePanelModel>>{e}));
}

TEST_F(CapturePanelCenterTest, EachDisplayHasItsOwnStack)
{
    CapturePanelCenter center(ExportService::shared(), screens);
    auto a = model(), b = model();
    center.show(a, screens.list[0]);
    center.show(b, screens.list[1]);
    EXPECT_EQ(geometry(center, a), QRect(1104, 796, 320, 88));
    // The second display is 1080 high, yet y still counts from 900: both displays have their
    // bottom at y 0, and the flip to Qt's coordinates uses the primary's height.
    EXPECT_EQ(geometry(center, b), QRect(1440 + 1920 - 336, 900 - 16 - 88, 320, 88));
}

TEST_F(CapturePanelCenterTest, OverflowClosesTheOldestUnlessItUploads)
{
    // Room for two panels only: 16 + 88 + 10 + 88 + 16 = 218.
    screens.list = {screen(1, Rect(0, 0, 800, 230), Rect(0, 0, 800, 230))};
    CapturePanelCenter center(ExportService::shared(), screens);
    auto a = model(), b = model(), c = model(), d = model();
    center.show(a, std::nullopt);
    center.show(b, std::nullopt);
    const QRect placeOfA = geometry(center, a);
    a->upload();
    // With c in the corner, a is the panel past the margin, but its upload keeps it open and in
    // place. Adding d pushes b past the margin as well, and b closes because it is not uploading.
    center.show(c, std::nullopt);
    EXPECT_EQ(center.count(), 3) << "the uploading panel stays";
    EXPECT_EQ(geometry(center, a), placeOfA) << "where it was";
    center.show(d, std::nullopt);
    EXPECT_EQ(center.models(), (QList<std::shared_ptr<CapturePanelModel>>{d, c, a}));
    // Ends the upload inside the test, because a running upload keeps its model alive.
    gate.succeed({QUrl(QStringLiteral("https://x.example/1")), {}, {}});
}

TEST_F(CapturePanelCenterTest, IdlePanelsCloseAfterTheirDelay)
{
    CapturePanelCenter center(ExportService::shared(), screens);
    auto copied = model(), failed = model(), hovered = model(), dragging = model();
    for (const auto &m : {copied, failed, hovered, dragging})
        center.show(m, screens.list[1]);
    EXPECT_TRUE(center.hasTimer());
    failed->preview(CapturePanelPhase::failed(QStringLiteral("No")), std::nullopt);
    hovered->setHovered(true);
    dragging->beginInteraction();

    // The ticks are offsets from one panel's idle start; the four were made moments apart, so the
    // margins are wide. A copied panel outlasts 5.9 seconds but not 7, while a failed one is still
    // there at 7 and gone at 11.
    const QDateTime start = copied->idleSince();
    center.tick(start.addMSecs(5900));
    EXPECT_EQ(center.count(), 4);
    center.tick(start.addSecs(7));
    EXPECT_EQ(center.models(), (QList<std::shared_ptr<CapturePanelModel>>{dragging, hovered, failed}));
    center.tick(start.addSecs(11));
    EXPECT_EQ(center.models(), (QList<std::shared_ptr<CapturePanelModel>>{dragging, hovered}));
    center.tick(start.addSecs(60));
    EXPECT_EQ(center.count(), 2) << "a hovered panel and one with its drag open never close by themselves";

    dragging->endInteraction();
    hovered->setHovered(false);
    // Letting go restarts the idle time from the real present, so this tick counts from the
    // current time and not from start.
    center.tick(QDateTime::currentDateTimeUtc().addSecs(7));
    EXPECT_EQ(center.count(), 0);
    EXPECT_FALSE(center.hasTimer());
}

TEST_F(CapturePanelCenterTest, CloseDismissesAndLaysTheRestOut)
{
    CapturePanelCenter center(ExportService::shared(), screens);
    auto a = model(), b = model();
    center.show(a, screens.list[0]);
    center.show(b, screens.list[0]);
    QPointer<CapturePanelWindow> window = center.window(b.get());
    b->close();
    EXPECT_EQ(center.models(), QList<std::shared_ptr<CapturePanelModel>>{a});
    EXPECT_EQ(geometry(center, a), QRect(1104, 796, 320, 88));
    // The model leaves the list at once, but its window needs the event loop to run before it is
    // destroyed. The QPointer turns null at that moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000)) << "the window is deleted later";
    center.dismiss(b.get()); // nothing left to dismiss
    EXPECT_EQ(center.count(), 1);
}

TEST_F(CapturePanelCenterTest, MissingDisplayFallsBackToTheMainScreen)
{
    CapturePanelCenter center(ExportService::shared(), screens);
    auto a = model();
    platform::Screen gone = screen(9, Rect(5000, 0, 800, 600), Rect(5000, 0, 800, 600));
    center.show(a, gone);
    EXPECT_EQ(geometry(center, a), QRect(1104, 796, 320, 88));
}

TEST_F(CapturePanelCenterTest, TheTimerNeverClosesAPanelWhoseMenuIsOpen)
{
    CapturePanelCenter center(ExportService::shared(), screens);
    auto m = model();
    center.show(m, screens.list[0]);
    QPointer<CapturePanelWindow> window = center.window(m.get());
    auto *view = qobject_cast<CapturePanelView *>(window->content());
    ASSERT_TRUE(view);
    bool tickedInside = false;
    // While the menu runs its own event loop, the timer fires long after the idle deadline.
    QTimer::singleShot(50, [&] {
        center.tick(QDateTime::currentDateTimeUtc().addSecs(60));
        tickedInside = true;
        // Closing the popup ends the menu's event loop. Without it the sendEvent() below would not
        // return.
        if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
    });
    // The single shot has to be set up before this event is sent: sendEvent() returns only after
    // the menu has closed, so the tick can reach the center only from inside the menu's loop.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    QApplication::sendEvent(view->thumbnail(), &event);
    EXPECT_TRUE(tickedInside);
    EXPECT_EQ(center.count(), 1);
    ASSERT_FALSE(window.isNull());
    // After the menu, the panel is idle from then on and closes as usual.
    center.tick(QDateTime::currentDateTimeUtc().addSecs(7));
    EXPECT_EQ(center.count(), 0);
}

// The capture road on its own: what a capture becomes (clipboard, history, panel, folder, editor), its
// guards, and every failure of a capture and of its export as the user meets it.
#include "CaptureRoadFixture.h"

#include "LogCapture.h"

#include <QTest>

using namespace lumenframe;
using namespace lumenframe::test;

// The panel, the file, the history record and the recent list are finished at different moments,
// so each is awaited before it is read. The picture is the fixture's 800 × 600 still, which gives
// the size in the panel's detail line.
TEST_F(CaptureRoadTest, ScreenCaptureGoesToClipboardHistoryPanelAndFolder)
{
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1 && !savedFiles().isEmpty(); }, 5000));
    EXPECT_FALSE(road->isBusy());
    const auto panel = newestPanel();
    EXPECT_EQ(panel->detail(), QStringLiteral("800 × 600 px · screen"));
    EXPECT_TRUE(panel->phase().isCopied());
    EXPECT_EQ(clipboardPng(), panel->png());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->records().size() == 1; }, 5000));
    EXPECT_EQ(history->records().first().kind, CaptureRecord::Kind::screen);
    EXPECT_EQ(panel->filename(), savedFiles().first());
    // The file can be on disk before the panel has learnt its URL, so the URL has a wait of its
    // own before it is dereferenced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->savedURL().has_value(); }, 5000));
    QFile saved(panel->savedURL()->toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), panel->png());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.capturesRecorded == 1; }, 5000)) << "the recent captures list it";
    EXPECT_TRUE(alert.messages.isEmpty());
}

// The rectangle counts in pixels of the still, not in points: at scale 2, (10, 20, 300, 200) must
// come out as exactly that crop and not doubled to (20, 40, 600, 400). The scale goes into the
// record instead.
TEST_F(CaptureRoadTest, AreaIsCroppedWithTheStillsScale)
{
    capturer.stills[7] = still(1600, 1200); // a 2x display
    screens.list[0].backingScaleFactor = 2;
    const DisplayShot shot = shotOf(capturer.stills[7]);
    road->completeArea(shot, Rect(10, 20, 300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1 && history->records().size() == 1; }, 5000));
    EXPECT_EQ(newestPanel()->image(), shot.image.copy(10, 20, 300, 200));
    EXPECT_EQ(history->records().first().pointScale, 2.0);
    // This starts at 5000, beyond the still's 1600 × 1200, so the crop has no pixels. A panel that
    // must not appear cannot be waited for, hence the fixed pause before the count is read again.
    road->completeArea(shot, Rect(5000, 5000, 10, 10));
    QTest::qWait(100);
    EXPECT_EQ(panels->count(), 1) << "nothing of the still: nothing delivered";
}

TEST_F(CaptureRoadTest, AWindowThatClosedIsDeliveredFromTheStill)
{
    const DisplayShot shot = shotOf(capturer.stills[7]);
    // The fixture sets up no window 4242, so the expected picture is the given rectangle cut from
    // the still already taken. The panel still calls it a window.
    road->completeWindow(4242, shot, Rect(100, 100, 50, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 3000));
    EXPECT_EQ(newestPanel()->detail(), QStringLiteral("50 × 40 px · window"));
    EXPECT_EQ(newestPanel()->image(), shot.image.copy(100, 100, 50, 40));
    EXPECT_TRUE(alert.messages.isEmpty());
}

TEST_F(CaptureRoadTest, OverlayResultsAreDelivered)
{
    road->complete(OverlayResult::area(shotOf(capturer.stills[7]), Rect(1, 2, 30, 40)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 5000));
    EXPECT_EQ(newestPanel()->detail(), QStringLiteral("30 × 40 px · area"));
    road->complete(OverlayResult::cancelled());
    QTest::qWait(100);
    EXPECT_EQ(panels->count(), 1);
}

TEST_F(CaptureRoadTest, EditorModeOpensTheEditorWithTheRecordAndCopiesNothing)
{
    settings->setShowEditorAfterCapture(true);
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.editorsOpened == 1; }, 5000));
    EXPECT_EQ(panels->count(), 0);
    EXPECT_FALSE(clipboardHasPng());
    // The editor may be open before its record is written. editorRecord() gives nothing until the
    // export's handover has finished, so the record is awaited through it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.editorRecord(0).has_value(); }, 5000));
    EXPECT_EQ(*host.editorRecord(0), history->records().first());
}

TEST_F(CaptureRoadTest, CaptureErrorsShowTheAlertAndFreeTheRoad)
{
    // Without a display the capture fails before there is anything to deliver. The recorded alert
    // ends at once, after which the road must be free again.
    capturer.displayList.clear();
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, 3000));
    EXPECT_EQ(alert.messages, QStringList{QStringLiteral("No displays to capture.")});
}

TEST_F(CaptureRoadTest, RequestsWhileBusyOrWhileTheOverlayIsUpAreDropped)
{
    // The failure alert holds the road busy: a request while it shows is dropped.
    capturer.displayList.clear();
    bool busyDuringAlert = false;
    // This runs inside RecordedAlert::show(), while the road still awaits the alert. The display
    // is put back before the new request so that the request could succeed: if no overlay comes up
    // and no still is taken, it was dropped for the busy road and not for want of a display.
    alert.whileShown = [this, &busyDuringAlert](const QString &) {
        busyDuringAlert = road->isBusy();
        capturer.displayList = {platform::CaptureDisplay{7, QRect(0, 0, 800, 600)}};
        road->start(HotkeyAction::captureArea);
    };
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, 3000));
    EXPECT_TRUE(busyDuringAlert);
    QTest::qWait(50);
    EXPECT_FALSE(overlay->isActive());
    EXPECT_EQ(capturer.stillsTaken, 0);

    // The same request is accepted now. The overlay is then up while isBusy() is already false, so
    // the busy state alone would not turn away the two requests that follow.
    road->start(HotkeyAction::captureArea);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isActive() && !road->isBusy(); }, 3000));
    const int stills = capturer.stillsTaken;
    road->start(HotkeyAction::captureWindow);
    road->start(HotkeyAction::captureScreen);
    QTest::qWait(50);
    EXPECT_EQ(capturer.stillsTaken, stills) << "dropped while the overlay is up";
    EXPECT_EQ(panels->count(), 0);

    // A cancelled overlay delivers nothing and frees the road.
    overlay->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isActive(); }, 3000));
    EXPECT_EQ(panels->count(), 0);
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 3000));
}

// Whether the encode yields nothing or throws, the user reads the same message, and the log tells
// the causes apart. No panel, record or file may be left behind.
TEST_F(CaptureRoadTest, AnEncodeThatFailsOrThrowsIsShownAndLoggedWithAPanelOrAnEditor)
{
    struct Case {
        const char *name;
        bool throws;
        bool editor;
        const char *logged;
    };
    const Case cases[] = {
        {"nothing to encode, panel", false, false, "The capture could not be encoded as PNG"},
        {"nothing to encode, editor", false, true, "The capture could not be encoded as PNG"},
        {"the encoder throws, panel", true, false, "the encoder ran out of memory"},
        {"the encoder throws, editor", true, true, "the encoder ran out of memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alert.messages.clear();
        settings->setShowEditorAfterCapture(c.editor);
        writer.encodeThrows = c.throws;
        // The host lives through all four cases, so its count runs on: 0, 1, 1 and 2 editors after
        // each case in turn. An editor opens even though the encode fails.
        const int editors = host.editorsOpened;
        const LogCapture log;
        // deliver() is called directly because start() would bring a real still. The null image
        // leaves the encoder nothing to encode; the throwing case gets a valid 64 × 48 image, so
        // the throw is the one thing wrong with it.
        road->deliver(c.throws ? still(64, 48) : QImage(), 1, CaptureRecord::Kind::screen, std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alert.messages.isEmpty(); }, 5000));
        EXPECT_EQ(alert.messages, QStringList{QStringLiteral("The capture could not be encoded as PNG.")});
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << qPrintable(log.text());
        EXPECT_TRUE(log.contains(QStringLiteral("Capture failed: The capture could not be encoded as PNG.")));
        EXPECT_EQ(host.editorsOpened, editors + (c.editor ? 1 : 0));
        EXPECT_EQ(panels->count(), 0);
        EXPECT_TRUE(history->records().isEmpty());
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

// Unlike a failed encode, a failed save leaves a usable capture: the panel is shown and carries
// the error, and the alert stays silent.
TEST_F(CaptureRoadTest, ASaveThatFailsOrThrowsIsShownOnThePanelAndLogged)
{
    struct Case {
        const char *name;
        bool throws;
        QString reason;
    };
    // A file stands where the folder should be: running as root, permissions would not stop a write.
    const QString blocked = dir.filePath(QStringLiteral("Blocked"));
    {
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const Case cases[] = {
        {"the folder cannot be made", false,
         QStringLiteral("Can't save into ") + CaptureSaver::shownFolder(QUrl::fromLocalFile(blocked))},
        {"the writer throws", true, QStringLiteral("the disk went away")},
    };
    settings->setSaveFolder(blocked);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writer.saveThrows = c.throws;
        // The panel of the first case may still be open or may have closed by itself, so the
        // second capture is recognised by the delivery count going up by one, not by the number of
        // panels.
        const int shown = delivered;
        const LogCapture log;
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == shown + 1; }, 5000));
        const auto panel = newestPanel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->saveError().has_value(); }, 5000));
        EXPECT_TRUE(panel->saveError()->startsWith(c.reason)) << qPrintable(*panel->saveError());
        EXPECT_FALSE(panel->savedURL());
        EXPECT_TRUE(log.contains(QStringLiteral("The capture was not saved into the folder: ") + c.reason))
            << qPrintable(log.text());
    }
    EXPECT_TRUE(alert.messages.isEmpty());
}

// The capture road on its own, over fake screens and a fake rest of the application; the last test
// checks how the application object hands the road's delivery to the editors.
#include "capture/CaptureRoad.h"
#include "NoiseImage.h"
#include "export/ExportService.h"
#include "SlowDisk.h"
#include "editor/DragOutView.h"
#include "panel/CapturePanelView.h"
#include "CaptureHistory.h"
#include "FakeScreenCapturer.h"
#include "FakeScreens.h"
#include "FakeUploader.h"
#include "QuitInProcess.h"
#include "TestEnv.h"
#include "UserDefaults.h"
#include "WorkInFlight.h"
#include "app/AppSettings.h"
#include "app/LumenframeApp.h"
#include "app/QuitSequence.h"
#include "app/QuitSignals.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"
#include "editor/EditorModel.h"
#include "panel/CapturePanelCenter.h"
#include "panel/CapturePanelModel.h"
#include "recording/RecordingRoad.h"
#include "theme/Motion.h"
#include "upload/CairnpostRecordingUploader.h"
#include "windows/AppWindows.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace lumenframe;
using test::noise;
using platform::CaptureDisplay;
using test::FakeUploader;
using test::UploadGate;

namespace {

// What the road asks of the rest of the application: a fake account whose uploads go through a gate
// the test opens, and editors that are only counted.
class FakeHost : public CaptureRoad::Host {
public:
    UploadGate gate;
    int editorsOpened = 0;
    bool screenCaptureAccess() const override { return true; }
    void showPermission() override {}
    std::shared_ptr<const Uploader> makeUploader() override { return std::make_shared<FakeUploader>(&gate); }
    void openEditor(const QImage &, double, const std::optional<CaptureRecord> &) override { ++editorsOpened; }
    std::function<void(const QString &)> openEditorForCapture(const QImage &, double,
                                                              const std::optional<CaptureRecord> &, bool) override
    {
        ++editorsOpened;
        return {};
    }
    void refreshRecentCaptures() override {}
};

// The recording road's view of the rest: no account and no browser; these tests never record.
class NoRecordingHost : public RecordingRoad::Host {
public:
    std::unique_ptr<CairnpostRecordingUploader> makeRecordingUploader() override { return nullptr; }
    void signIn() override {}
    void openURL(const QUrl &) override {}
};

// The application with a fake account: uploads go through a gate the test opens.
class TestApp : public LumenframeApp {
public:
    using LumenframeApp::LumenframeApp;
    UploadGate gate;
    std::shared_ptr<const Uploader> makeUploader() override { return std::make_shared<FakeUploader>(&gate); }
};

bool clipboardHasPng()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QStringLiteral("image/png"));
}

QImage still(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

class CaptureRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Motion::setOverride(true);
        platform::Screen screen;
        screen.name = QStringLiteral("Test");
        screen.frame = Rect(0, 0, 800, 600);
        screen.visibleFrame = Rect(0, 0, 800, 600);
        screen.displayID = 7;
        screen.nativeGeometry = QRect(0, 0, 800, 600);
        screens.list = {screen};
        capturer.displayList = {CaptureDisplay{7, QRect(0, 0, 800, 600)}};
        capturer.stills[7] = still(800, 600);
        platform::setScreenSource(&screens);
        platform::setScreenCapturer(&capturer);
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Lumenframe.json")));
        settings = std::make_unique<AppSettings>(*defaults);
        settings->setSaveFolder(dir.filePath(QStringLiteral("Saved")));
        settings->setPlaySound(false);
        capture = std::make_unique<CaptureService>(screens, capturer);
        overlay = std::make_unique<OverlayController>();
        panels = std::make_unique<CapturePanelCenter>(ExportService::shared());
        recording = std::make_unique<RecordingRoad>(recordingHost, *settings, ExportService::shared());
        history = std::make_unique<CaptureHistoryStore>(CaptureHistoryStore::defaultDirectory(), 60);
        road = std::make_unique<CaptureRoad>(host, *settings, *capture, *overlay, *panels, *recording,
                                             [this] { return history.get(); }, ExportService::shared());
        road->showFailure = [this](const QString &message) { failures.append(message); };
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        road.reset();
        panels.reset();
        overlay.reset();
        capture.reset();
        platform::setScreenSource(nullptr);
        platform::setScreenCapturer(nullptr);
        Motion::setOverride(std::nullopt);
    }

    QStringList savedFiles() const
    {
        return QDir(dir.filePath(QStringLiteral("Saved"))).entryList({QStringLiteral("*.png")}, QDir::Files);
    }
    std::shared_ptr<CapturePanelModel> newestPanel() const
    {
        const auto models = panels->models();
        return models.isEmpty() ? nullptr : models.first();
    }

    QTemporaryDir dir;
    platform::FakeScreenSource screens;
    platform::FakeScreenCapturer capturer;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<CaptureService> capture;
    std::unique_ptr<OverlayController> overlay;
    std::unique_ptr<CapturePanelCenter> panels;
    NoRecordingHost recordingHost;
    std::unique_ptr<RecordingRoad> recording;
    std::unique_ptr<CaptureHistoryStore> history;
    FakeHost host;
    std::unique_ptr<CaptureRoad> road;
    QStringList failures;
};

} // namespace

TEST_F(CaptureRoadTest, ScreenCaptureGoesToClipboardHistoryPanelAndFolder)
{
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1 && !savedFiles().isEmpty(); }, 5000));
    EXPECT_FALSE(road->isBusy());
    const auto panel = newestPanel();
    EXPECT_EQ(panel->detail(), QStringLiteral("800 × 600 px · screen"));
    EXPECT_TRUE(panel->phase().isCopied());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), panel->png());
    ASSERT_TRUE(history);
    ASSERT_EQ(history->records().size(), 1);
    EXPECT_EQ(history->records().first().kind, CaptureRecord::Kind::screen);
    EXPECT_EQ(panel->filename(), savedFiles().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->savedURL().has_value(); }, 5000));
    QFile saved(panel->savedURL()->toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), panel->png());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(CaptureRoadTest, AreaIsCroppedWithTheStillsScale)
{
    capturer.stills[7] = still(1600, 1200); // a 2x display
    screens.list[0].backingScaleFactor = 2;
    DisplayShot shot;
    shot.screen = screens.list[0];
    shot.displayID = 7;
    shot.image = capturer.stills[7];
    road->completeArea(shot, Rect(10, 20, 300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 5000));
    const auto panel = newestPanel();
    EXPECT_EQ(panel->image(), shot.image.copy(10, 20, 300, 200));
    EXPECT_EQ(history->records().first().pointScale, 2.0);
    road->completeArea(shot, Rect(5000, 5000, 10, 10));
    QTest::qWait(100);
    EXPECT_EQ(panels->count(), 1) << "nothing of the still: nothing delivered";
}

TEST_F(CaptureRoadTest, AWindowThatClosedIsDeliveredFromTheStill)
{
    DisplayShot shot;
    shot.screen = screens.list[0];
    shot.displayID = 7;
    shot.image = capturer.stills[7];
    road->completeWindow(4242, shot, Rect(100, 100, 50, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 3000));
    EXPECT_EQ(newestPanel()->detail(), QStringLiteral("50 × 40 px · window"));
    EXPECT_EQ(newestPanel()->image(), shot.image.copy(100, 100, 50, 40));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(CaptureRoadTest, APngThatCannotBeEncodedIsReportedWithAPanelOrAnEditor)
{
    for (const bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor" : "panel");
        failures.clear();
        settings->setShowEditorAfterCapture(editor);
        road->deliver(QImage(), 1, CaptureRecord::Kind::screen, std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 5000));
        EXPECT_EQ(failures, QStringList{QStringLiteral("The capture could not be encoded as PNG.")});
        EXPECT_EQ(panels->count(), 0);
        EXPECT_TRUE(history->records().isEmpty());
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

TEST_F(CaptureRoadTest, CaptureErrorsShowTheAlertAndFreeTheRoad)
{
    capturer.displayList.clear();
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, 3000));
    EXPECT_EQ(failures, QStringList{QStringLiteral("No displays to capture.")});
}

TEST_F(CaptureRoadTest, RequestsWhileBusyOrWhileTheOverlayIsUpAreDropped)
{
    // The failure alert holds the road busy: a request while it shows is dropped.
    capturer.displayList.clear();
    bool busyDuringAlert = false;
    road->showFailure = [this, &busyDuringAlert](const QString &) {
        busyDuringAlert = road->isBusy();
        capturer.displayList = {CaptureDisplay{7, QRect(0, 0, 800, 600)}};
        road->start(HotkeyAction::captureArea);
    };
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, 3000));
    EXPECT_TRUE(busyDuringAlert);
    QTest::qWait(50);
    EXPECT_FALSE(overlay->isActive());
    EXPECT_EQ(capturer.stillsTaken, 0);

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

TEST_F(CaptureRoadTest, OverlayResultsAreDelivered)
{
    DisplayShot shot;
    shot.screen = screens.list[0];
    shot.displayID = 7;
    shot.image = capturer.stills[7];
    road->complete(OverlayResult::area(shot, Rect(1, 2, 30, 40)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 5000));
    EXPECT_EQ(newestPanel()->detail(), QStringLiteral("30 × 40 px · area"));
    road->complete(OverlayResult::cancelled());
    QTest::qWait(100);
    EXPECT_EQ(panels->count(), 1);
}

TEST_F(CaptureRoadTest, UploadAfterCaptureLeavesTheClipboardAndCopiesOnFailure)
{
    settings->setUploadAfterCapture(true);
    settings->setSaveEveryCapture(false);
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 5000));
    const auto panel = newestPanel();
    EXPECT_TRUE(panel->phase().isUploading());
    EXPECT_FALSE(clipboardHasPng());
    host.gate.fail(UploadError::offline());
    ASSERT_TRUE(panel->phase().isFailed());
    EXPECT_TRUE(panel->phase().asFailed()->message.endsWith(QStringLiteral(". Image copied instead")));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), panel->png());
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_FALSE(panel->savedURL() || panel->saveError());
}

TEST_F(CaptureRoadTest, UploadRemembersTheLinkAndUploadLastCaptureReusesIt)
{
    settings->setCopyAfterUpload(UploadCopyFormat::markdown);
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 5000));
    const QUrl link(QStringLiteral("https://127.0.0.1:8443/i/xyz.png"));
    newestPanel()->upload();
    host.gate.succeed({link, QStringLiteral("![Screenshot](https://127.0.0.1:8443/i/xyz.png)"), std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->records().first().uploadedURL == link; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestPanel()->phase().isUploaded(); }, 5000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("![Screenshot](https://127.0.0.1:8443/i/xyz.png)"));

    QGuiApplication::clipboard()->clear();
    QCoro::waitFor(road->uploadLastCapture());
    EXPECT_EQ(host.gate.started, 1) << "no second upload";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("![Screenshot](https://127.0.0.1:8443/i/xyz.png)"));
    const auto panel = newestPanel();
    ASSERT_EQ(panels->count(), 2);
    ASSERT_TRUE(panel->phase().isUploaded());
    EXPECT_EQ(panel->phase().asUploaded()->confirmation, QStringLiteral("Markdown copied"));
    EXPECT_EQ(panel->phase().asUploaded()->link, QStringLiteral("127.0.0.1/i/xyz.png"));
}

TEST_F(CaptureRoadTest, UploadLastCaptureUploadsARecordWithoutLink)
{
    QCoro::waitFor(road->uploadLastCapture());
    EXPECT_EQ(panels->count(), 0) << "no record: nothing";
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 5000));
    QCoro::waitFor(road->uploadLastCapture());
    ASSERT_EQ(panels->count(), 2);
    EXPECT_TRUE(newestPanel()->phase().isUploading());
    EXPECT_EQ(host.gate.started, 1);
    host.gate.succeed({QUrl(QStringLiteral("https://h/p.png")), QString(), std::nullopt});
}

TEST_F(CaptureRoadTest, EditorModeOpensTheEditorAndCopiesNothing)
{
    settings->setShowEditorAfterCapture(true);
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.editorsOpened == 1; }, 5000));
    EXPECT_EQ(panels->count(), 0);
    EXPECT_FALSE(clipboardHasPng());
}

TEST_F(CaptureRoadTest, EditorUploadsAreDeliveredLikeThePanels)
{
    road.reset();
    history.reset();
    auto app = std::make_unique<TestApp>(*defaults);
    app->openHistory();
    app->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->panels().count() == 1; }, 5000));
    const CaptureRecord record = app->history()->records().first();
    // An editor on that capture uploads with the account's uploader and delivers as the panels do.
    EditorWindowController *editor = app->windows().openEditor(still(80, 60), 1, record);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->model().uploader().isAvailable());
    ASSERT_TRUE(editor->model().onUploaded);
    const QUrl link(QStringLiteral("https://127.0.0.1:8443/i/edited.png"));
    EXPECT_EQ(QCoro::waitFor(editor->model().onUploaded({link, QString(), std::nullopt}, std::nullopt)),
              QStringLiteral("Link copied"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->history()->records().first().uploadedURL == link; }, 5000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link.toString());
}

namespace {

// The longest time the interface thread went without turning its event loop while it lived, less the
// time it stood ready to run while the machine's processors were busy with others: that is the load's,
// not ours, and on a loaded machine it alone can come to most of a second.
class StallMeter {
public:
    StallMeter()
    {
        m_clock.start();
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { look(); });
        m_tick.start();
    }
    qint64 longestMs()
    {
        look();
        return m_longest;
    }

private:
    // Nanoseconds the calling thread has waited, runnable, for a processor (the scheduler's own count).
    static qint64 waitedForAProcessor()
    {
        QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stats.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() : 0;
    }

    void look()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 waited = waitedForAProcessor() / 1'000'000;
        m_longest = std::max(m_longest, (now - m_last) - (waited - m_waited));
        m_last = now;
        m_waited = waited;
    }
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_waited = waitedForAProcessor() / 1'000'000;
    qint64 m_longest = 0;
};

// A save folder on a disk that takes `ms` for every file.
auto slowSave(int ms)
{
    return [ms](const QByteArray &png, const QDateTime &date, const QUrl &folder) {
        QThread::msleep(ms);
        return CaptureSaver::saveNow(png, date, folder);
    };
}

} // namespace

TEST_F(CaptureRoadTest, ABurstOfCapturesIntoASlowFolderNeverStallsTheInterface)
{
    capturer.stills[7] = noise(1600, 1200);
    road->saveFile = slowSave(1000);
    StallMeter meter;
    // More captures than the road has threads, each saving for a second.
    for (int n = 0; n < 4; ++n) {
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, 5000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 4; }, 10000));
    EXPECT_LT(meter.longestMs(), 400) << "the interface thread ran or waited for an encode or a save";
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedFiles().size() == 4; }, 15000));
    EXPECT_EQ(history->records().size(), 4);
    EXPECT_LT(meter.longestMs(), 400);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(CaptureRoadTest, NothingWaitsForTheDiskOrAnEncodeOnTheInterfaceThread)
{
    capturer.stills[7] = noise(1600, 1200);
    settings->setCopyAfterUpload(UploadCopyFormat::image);
    const QImage picture = noise(2880, 1800);
    auto editor =
        EditorModel::create(picture, 2, std::nullopt, nullptr, QDateTime::currentDateTime(), ExportService::shared());
    editor->add(Annotation(AnnotationKind::rectangle(Rect(100, 100, 900, 500)), Palette::danger, 6));
    DragOutView drag(editor);
    drag.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drag));

    // Every sync of the process, ours and the toolkit's, takes a quarter of a second.
    const test::SlowDisk disk(std::chrono::milliseconds(250));
    StallMeter meter;
    for (int n = 0; n < 4; ++n) {
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, 5000));
    }
    // A drag from the editor: the press writes the drag file.
    QTest::mousePress(&drag, Qt::LeftButton, {}, drag.rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return drag.isDragReady(); }, 20000));
    QTest::mouseRelease(&drag, Qt::LeftButton, {}, drag.rect().center());
    // "Copy after upload: image" of that picture.
    const UploadResult uploaded{QUrl(QStringLiteral("https://127.0.0.1:8443/i/a.png")), QString(), std::nullopt};
    EXPECT_EQ(QCoro::waitFor(road->deliverUpload(uploaded, picture, std::nullopt)),
              QStringLiteral("Uploaded · image copied"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 4 && history->records().size() == 4; }, 30000));
    // "Upload Last Capture" reads and decodes the newest capture.
    QCoro::waitFor(road->uploadLastCapture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 5; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedFiles().size() == 4; }, 30000));

    const qint64 longest = meter.longestMs();
    RecordProperty("longestStallMs", int(longest));
    EXPECT_LT(longest, 100) << "the interface thread waited for a disk or an encode";
    EXPECT_GE(test::SlowDisk::syncs(), 12) << "the saves, the history and its index all synced";
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(CaptureRoadTest, APanelSaysCopiedOnlyWhenItsCaptureIsOnTheClipboard)
{
    DisplayShot large;
    large.screen = screens.list[0];
    large.displayID = 7;
    large.image = noise(4000, 3000);
    for (const bool copiedMeanwhile : {false, true}) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const int before = panels->count();
        road->completeArea(large, Rect(0, 0, 4000, 3000));
        // A text copied in another program while the capture encodes keeps the clipboard.
        if (copiedMeanwhile) QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == before + 1; }, 20000));
        const auto panel = newestPanel();
        CapturePanelView view(panel, ExportService::shared());
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (copiedMeanwhile) {
            EXPECT_FALSE(panel->isOnClipboard());
            EXPECT_EQ(view.titleText(), QStringLiteral("Not copied"));
            EXPECT_EQ(data->text(), QStringLiteral("copied elsewhere"));
            EXPECT_FALSE(data->hasFormat(QStringLiteral("image/png")));
        } else {
            EXPECT_TRUE(panel->isOnClipboard());
            EXPECT_EQ(view.titleText(), QStringLiteral("Copied"));
            EXPECT_EQ(data->data(QStringLiteral("image/png")), panel->png());
        }
        view.grab().save(test::outputDir() + (copiedMeanwhile ? QStringLiteral("/capture-panel-not-copied.png")
                                                               : QStringLiteral("/capture-panel-copied.png")));
    }
}

TEST_F(CaptureRoadTest, ACaptureThatOpensTheEditorOrUploadsLeavesAnEditorCopyInProgressAlone)
{
    for (const bool editorAfterCapture : {true, false}) {
        settings->setShowEditorAfterCapture(editorAfterCapture);
        settings->setUploadAfterCapture(!editorAfterCapture);
        QGuiApplication::clipboard()->clear();
        auto editor = EditorModel::create(noise(3000, 2000), 1, std::nullopt, nullptr, QDateTime::currentDateTime(),
                                          ExportService::shared());
        editor->add(Annotation(AnnotationKind::rectangle(Rect(10, 10, 500, 300)), Palette::danger, 6));
        auto copying = editor->copyToClipboard();
        const int editors = host.editorsOpened;
        const int shown = panels->count();
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.editorsOpened > editors || panels->count() > shown; }, 10000));
        QCoro::waitFor(std::move(copying));
        ASSERT_TRUE(editor->flash()) << "the Copy was dropped";
        EXPECT_TRUE(editor->flash()->text.startsWith(QStringLiteral("Copied · 3000 × 2000 px")));
        EXPECT_TRUE(clipboardHasPng());
        if (!editorAfterCapture) host.gate.fail(UploadError::offline());
    }
}

TEST_F(CaptureRoadTest, CapturesAreHandedOverInTheOrderTakenAndTheNewestHoldsTheClipboard)
{
    DisplayShot large;
    large.screen = screens.list[0];
    large.displayID = 7;
    large.image = noise(4000, 3000);
    DisplayShot small = large;
    small.image = still(800, 600);
    // The large area takes far longer to encode than the small one taken just after it.
    road->completeArea(large, Rect(0, 0, 4000, 3000));
    road->completeArea(small, Rect(0, 0, 40, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 2; }, 10000));
    const auto models = panels->models();
    EXPECT_EQ(models.first()->detail(), QStringLiteral("40 × 30 px · area"))
        << "the newest panel is the newest capture";
    ASSERT_EQ(history->records().size(), 2);
    EXPECT_EQ(history->records().first().pixelWidth, 40);
    QTest::qWait(100);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), models.first()->png());
}

TEST_F(CaptureRoadTest, AnEditorSaysOnceThatTheCaptureWasNotSaved)
{
    road.reset();
    history.reset();
    // A file stands where the folder should be: running as root, permissions would not stop a write.
    const QString blocked = dir.filePath(QStringLiteral("Blocked"));
    {
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    settings->setSaveFolder(blocked);
    settings->setShowEditorAfterCapture(true);
    auto app = std::make_unique<TestApp>(*defaults);
    app->settings().setSaveFolder(blocked);
    app->settings().setShowEditorAfterCapture(true);
    app->settings().setPlaySound(false);
    app->openHistory();
    app->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->windows().editors().size() == 1; }, 5000));
    EditorModel &model = app->windows().editors().first()->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.flash().has_value(); }, 5000));
    EXPECT_EQ(model.flash()->text.toStdString(), (QStringLiteral("Not saved to the folder · Can't save into ") +
                                                  CaptureSaver::shownFolder(QUrl::fromLocalFile(blocked)))
                                                     .toStdString());
    EXPECT_FALSE(model.flash()->ok);
    QDir().mkpath(test::outputDir());
    QWidget *window = app->windows().editors().first()->window();
    window->resize(1100, 760);
    QTest::qWait(50);
    EXPECT_TRUE(window->grab().save(QDir(test::outputDir()).filePath(QStringLiteral("editor-not-saved-line.png"))));
}

TEST_F(CaptureRoadTest, QuitFinishesACaptureStillBeingSaved)
{
    road.reset();
    history.reset();
    auto app = std::make_unique<TestApp>(*defaults);
    app->settings().setSaveFolder(dir.filePath(QStringLiteral("Saved")));
    app->settings().setPlaySound(false);
    app->openHistory();
    app->captureRoad().saveFile = slowSave(1500);
    app->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->captureRoad().isBusy(); }, 5000));
    // Quit at once, as the program does: the event loop turns on until the save is done, and no longer.
    const test::QuitRun quit =
        test::quitInProcess(LumenframeApp::quitWaitLimit, [&](QuitSequence &q) { app->follow(q); });
    EXPECT_EQ(quit.state, QuitSequence::State::finished);
    // The save takes 1.5 s.
    EXPECT_LT(quit.ms, 6000) << "the quit did not hear that the save was done";
    ASSERT_EQ(savedFiles().size(), 1) << "the capture being saved was dropped at quit";
    ASSERT_EQ(app->history()->records().size(), 1);
    QFile saved(QDir(dir.filePath(QStringLiteral("Saved"))).filePath(savedFiles().first()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile recorded(app->history()->url(app->history()->records().first()).toLocalFile());
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray png = saved.readAll();
    EXPECT_EQ(png, recorded.readAll());
    EXPECT_EQ(QImage::fromData(png, "png").size(), QSize(800, 600)) << "whole";
    EXPECT_EQ(WorkInFlight::shared().count(), 0);
}

TEST(QuitSignals, ASessionsEndQuitsLikeTheQuitCommand)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QuitSequence quitting(WorkInFlight::shared(), LumenframeApp::quitWaitLimit);
        const QuitSignals quitSignals(quitting);
        bool timedOut = false;
        QTimer::singleShot(0, [signal] { ::raise(signal); });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });
        limit.start(5000);
        // Reached only when the signal ended the event loop instead of the process.
        QCoreApplication::exec();
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(quitting.state(), QuitSequence::State::finished);
    }
}

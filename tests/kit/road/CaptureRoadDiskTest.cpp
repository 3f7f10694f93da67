// The capture road against a slow disk and slow encodes: the interface thread never waits for
// either, the clipboard and the panel get a capture the moment its PNG exists, and captures are handed
// over in the order taken.
#include "CaptureRoadFixture.h"

#include "NoiseImage.h"
#include "SlowDisk.h"
#include "StallMeter.h"
#include "TestEnv.h"
#include "editor/DragOutView.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowController.h"
#include "panel/CapturePanelView.h"
#include "panel/PanelThumbnailView.h"
#include "windows/AppWindows.h"

#include <QTest>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Only a hang ends these waits: what they wait for is slow on purpose, and on a loaded machine slower.
constexpr int hangMs = 120000;

} // namespace

TEST_F(CaptureRoadTest, TheClipboardAndThePanelHaveACaptureBeforeItsRecordIsWritten)
{
    settings->setSaveEveryCapture(false);
    // Every sync takes a second and a half: the history's two come long after the PNG exists.
    const SlowDisk disk(std::chrono::milliseconds(1500));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, hangMs));
    const auto panel = newestPanel();
    EXPECT_TRUE(history->records().isEmpty()) << "the panel waited for the history";
    EXPECT_EQ(clipboardPng(), panel->png());
    EXPECT_TRUE(panel->isOnClipboard());

    // The record is the panel's once written: its Edit opens the editor on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->records().size() == 1; }, hangMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.capturesRecorded == 1; }, hangMs));
    panel->edit();
    ASSERT_EQ(host.editorCaptures.size(), 1);
    ASSERT_TRUE(host.editorRecord(0));
    EXPECT_EQ(*host.editorRecord(0), history->records().first());
}

TEST_F(CaptureRoadTest, CapturesAreHandedOverInTheOrderTakenAndTheNewestHoldsTheClipboard)
{
    const DisplayShot large = shotOf(noise(4000, 3000));
    const DisplayShot small = shotOf(still(800, 600));
    // The large area takes far longer to encode than the small one taken just after it.
    QList<QString> shownInOrder;
    QObject::connect(road.get(), &CaptureRoad::delivered, [&] { shownInOrder.append(newestPanel()->detail()); });
    road->completeArea(large, Rect(0, 0, 4000, 3000));
    road->completeArea(small, Rect(0, 0, 40, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 2 && history->records().size() == 2; }, hangMs));
    EXPECT_EQ(shownInOrder,
              (QList<QString>{QStringLiteral("4000 × 3000 px · area"), QStringLiteral("40 × 30 px · area")}));
    const auto models = panels->models();
    EXPECT_EQ(models.first()->detail(), QStringLiteral("40 × 30 px · area"))
        << "the newest panel is the newest capture";
    EXPECT_EQ(history->records().first().pixelWidth, 40);
    EXPECT_EQ(clipboardPng(), models.first()->png());
}

TEST_F(CaptureRoadTest, ABurstOfCapturesIntoASlowFolderNeverStallsTheInterface)
{
    capturer.stills[7] = noise(1600, 1200);
    // Every encode and every save takes a second at least: a wait for either on the interface thread
    // stalls it for that long, on any machine. What stays there (the panels: their widgets, windows and
    // text) is far shorter, even under the sanitizer on a busy machine.
    writer.encodeDelayMs = 1000;
    writer.saveDelayMs = 1000;
    StallMeter meter;
    // More captures than the road has threads.
    meter.phase("captures");
    for (int n = 0; n < 4; ++n) {
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, hangMs));
    }
    meter.phase("panels");
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 4; }, hangMs));
    meter.phase("saves and history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedFiles().size() == 4; }, hangMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->records().size() == 4; }, hangMs));
    const qint64 longest = meter.longestMs();
    RecordProperty("longestStallMs", int(longest));
    EXPECT_LT(longest, 400) << "the interface thread ran or waited for an encode or a save, during "
                            << meter.longestDuring();
    EXPECT_TRUE(alert.messages.isEmpty());
}

TEST_F(CaptureRoadTest, NothingWaitsForTheDiskOrAnEncodeOnTheInterfaceThread)
{
    capturer.stills[7] = noise(1600, 1200);
    settings->setCopyAfterUpload(UploadCopyFormat::image);
    const QImage picture = noise(2880, 1800);
    auto editor = EditorModel::create(picture, 2, std::nullopt, nullptr, QDateTime::currentDateTime(), *exports);
    editor->add(Annotation(AnnotationKind::rectangle(Rect(100, 100, 900, 500)), Palette::danger, 6));
    DragOutView drag(editor);
    drag.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drag));

    // Every sync of the process, ours and the toolkit's, takes a second, and so does every encode of a
    // capture: a wait for any of them on the interface thread is a stall of a second or more, on any
    // machine. What stays there (panels, the drag view, the clipboard) is far shorter, even under the
    // sanitizer on a busy machine.
    const SlowDisk disk(std::chrono::milliseconds(1000));
    writer.encodeDelayMs = 1000;
    StallMeter meter;
    meter.phase("captures");
    for (int n = 0; n < 4; ++n) {
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, hangMs));
    }
    // A drag from the editor: the press writes the drag file.
    meter.phase("drag file");
    QTest::mousePress(&drag, Qt::LeftButton, {}, drag.rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return drag.isDragReady(); }, hangMs));
    QTest::mouseRelease(&drag, Qt::LeftButton, {}, drag.rect().center());
    // "Copy after upload: image" of that picture.
    meter.phase("copy after upload");
    const UploadResult uploaded{QUrl(QStringLiteral("https://127.0.0.1:8443/i/a.png")), QString(), std::nullopt};
    EXPECT_EQ(QCoro::waitFor(road->deliverUpload(uploaded, picture, std::nullopt)),
              QStringLiteral("Uploaded · image copied"));
    meter.phase("history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 4 && history->records().size() == 4; }, hangMs));
    // "Upload Last Capture" reads and decodes the newest capture, and uploads it from a panel.
    meter.phase("upload last capture");
    QCoro::waitFor(road->uploadLastCapture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.gate.started == 1; }, hangMs));
    meter.phase("saves");
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedFiles().size() == 4; }, hangMs));

    const qint64 longest = meter.longestMs();
    RecordProperty("longestStallMs", int(longest));
    EXPECT_LT(longest, 750) << "the interface thread waited for a disk or an encode, during " << meter.longestDuring();
    EXPECT_GE(SlowDisk::syncs(), 12) << "the saves, the history and its index all synced";
    EXPECT_TRUE(alert.messages.isEmpty());
    host.gate.succeed({QUrl(QStringLiteral("https://h/p.png")), QString(), std::nullopt});
}

TEST_F(CaptureRoadTest, APanelSaysCopiedOnlyWhenItsCaptureIsOnTheClipboard)
{
    const DisplayShot large = shotOf(noise(4000, 3000));
    for (const bool copiedMeanwhile : {false, true}) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const int before = delivered;
        road->completeArea(large, Rect(0, 0, 4000, 3000));
        // A text copied in another program while the capture encodes keeps the clipboard.
        if (copiedMeanwhile) QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == before + 1; }, hangMs));
        const auto panel = newestPanel();
        CapturePanelView view(panel, *exports);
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
        // The thumbnail is drawn off the interface thread; the picture shows it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.thumbnail()->thumbnail().isNull(); }, hangMs));
        view.grab().save(outputDir() + (copiedMeanwhile ? QStringLiteral("/capture-panel-not-copied.png")
                                                        : QStringLiteral("/capture-panel-copied.png")));
    }
}

TEST_F(CaptureRoadTest, ACaptureThatOpensTheEditorOrUploadsLeavesAnEditorCopyInProgressAlone)
{
    for (const bool editorAfterCapture : {true, false}) {
        settings->setShowEditorAfterCapture(editorAfterCapture);
        settings->setUploadAfterCapture(!editorAfterCapture);
        QGuiApplication::clipboard()->clear();
        auto editor =
            EditorModel::create(noise(3000, 2000), 1, std::nullopt, nullptr, QDateTime::currentDateTime(), *exports);
        editor->add(Annotation(AnnotationKind::rectangle(Rect(10, 10, 500, 300)), Palette::danger, 6));
        auto copying = editor->copyToClipboard();
        const int editors = host.editorsOpened;
        const int shown = delivered;
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered > shown; }, hangMs));
        QCoro::waitFor(std::move(copying));
        ASSERT_TRUE(editor->flash()) << "the Copy was dropped";
        EXPECT_TRUE(editor->flash()->text.startsWith(QStringLiteral("Copied · 3000 × 2000 px")));
        EXPECT_TRUE(clipboardHasPng());
        if (!editorAfterCapture) host.gate.fail(UploadError::offline());
    }
}

// An editor on a fresh capture, whether it opens after the capture or from its panel's Edit, opens
// without waiting for the history's syncs (held until it is open), shows the capture's date and kind,
// and gets the record once written: an upload made from it before then is remembered.
TEST_F(CaptureRoadTest, AnEditorOnAFreshCaptureOpensBeforeItsRecordAndGetsItOnceWritten)
{
    road.reset();
    history.reset();
    struct Case {
        const char *name;
        bool editorAfterCapture;
    };
    for (const Case &c : {Case{"editor after capture", true}, Case{"the panel's Edit", false}}) {
        SCOPED_TRACE(c.name);
        auto app = std::make_unique<TestApp>(*defaults);
        app->openHistory();
        app->settings().setSaveEveryCapture(false);
        app->settings().setShowEditorAfterCapture(c.editorAfterCapture);
        const int recordsBefore = int(app->history()->records().size());
        SlowDisk disk{SlowDisk::Held()};
        const qint64 taken = QDateTime::currentSecsSinceEpoch();
        app->start(HotkeyAction::captureScreen);
        if (!c.editorAfterCapture) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return app->panels().count() == 1; }, hangMs));
            // Late enough that the opening time and the capture's are seconds apart.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() >= taken + 2; }, hangMs));
            app->panels().models().first()->edit();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->windows().editors().size() == 1; }, hangMs))
            << "the editor waited for the history";
        EXPECT_EQ(app->history()->records().size(), recordsBefore);
        EditorModel &editor = app->windows().editors().first()->model();
        EXPECT_EQ(editor.kind(), CaptureRecord::Kind::screen);
        disk.release();

        const QUrl link(QStringLiteral("https://127.0.0.1:8443/i/edited.png"));
        EXPECT_EQ(QCoro::waitFor(editor.onUploaded({link, QString(), std::nullopt}, std::nullopt)),
                  QStringLiteral("Link copied"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->history()->records().size() == recordsBefore + 1; }, hangMs));
        const CaptureRecord record = app->history()->records().first();
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->history()->records().first().uploadedURL == link; }, hangMs))
            << "the link of the editor's upload was not remembered";
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.record().has_value(); }, hangMs));
        EXPECT_EQ(editor.record()->id, record.id);
        // The record's date is the capture's, to the second.
        EXPECT_EQ(editor.createdAt().toSecsSinceEpoch(), record.date.toSecsSinceEpoch());
        // The panel closes on its Edit: the application goes only once it is gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->panels().count() == 0; }, hangMs));
    }
}

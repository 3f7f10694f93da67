// Uploads on the capture road: after a capture, from a panel, "Upload Last Capture", and an editor's
// upload delivered through the application.
#include "CaptureRoadFixture.h"

#include "SlowDisk.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowController.h"
#include "windows/AppWindows.h"

#include <QTest>

using namespace lumenframe;
using namespace lumenframe::test;

// The gate holds the upload open, which makes both states visible: the clipboard stays empty while
// the upload is pending and gets the image once it fails. With saving off, the panel has neither a
// file URL nor a save error.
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
    // The phase is read straight after fail(), so the test relies on the failure reaching the
    // panel before that call returns.
    ASSERT_TRUE(panel->phase().isFailed());
    EXPECT_TRUE(panel->phase().asFailed()->message.endsWith(QStringLiteral(". Image copied instead")));
    EXPECT_EQ(clipboardPng(), panel->png());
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !history->records().isEmpty() && history->records().first().uploadedURL == link; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestPanel()->phase().isUploaded(); }, 5000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("![Screenshot](https://127.0.0.1:8443/i/xyz.png)"));

    // Emptied so that the text found below must come from uploadLastCapture() and not from the
    // panel's own upload.
    QGuiApplication::clipboard()->clear();
    const auto uploaded = newestPanel();
    QCoro::waitFor(road->uploadLastCapture());
    EXPECT_EQ(host.gate.started, 1) << "no second upload";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("![Screenshot](https://127.0.0.1:8443/i/xyz.png)"));
    const auto panel = newestPanel();
    ASSERT_TRUE(panel);
    ASSERT_NE(panel, uploaded) << "no panel shown";
    ASSERT_TRUE(panel->phase().isUploaded());
    EXPECT_EQ(panel->phase().asUploaded()->confirmation, QStringLiteral("Markdown copied"));
    // The panel shows the link without its scheme and port, while the clipboard gets the full
    // Markdown text.
    EXPECT_EQ(panel->phase().asUploaded()->link, QStringLiteral("127.0.0.1/i/xyz.png"));
}

TEST_F(CaptureRoadTest, UploadLastCaptureUploadsARecordWithoutLink)
{
    QCoro::waitFor(road->uploadLastCapture());
    EXPECT_EQ(panels->count(), 0) << "no record: nothing";
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 5000));
    const auto captured = newestPanel();
    // The call ends with the upload still held at the gate, which is why the phase can be checked
    // as uploading. The capture's own panel may still be open, so the new one is told apart by its
    // pointer.
    QCoro::waitFor(road->uploadLastCapture());
    ASSERT_NE(newestPanel(), captured) << "no panel shown";
    EXPECT_TRUE(newestPanel()->phase().isUploading());
    EXPECT_EQ(host.gate.started, 1);
    host.gate.succeed({QUrl(QStringLiteral("https://h/p.png")), QString(), std::nullopt});
}

namespace {

// What is asked of the last capture while its record is still being written, and the fault it catches.
struct WhileWritten {
    // It also becomes the test's name through the generator at the end of the suite, so it must be
    // unique and made of letters, digits and underscores.
    const char *name;
    // Its panel uploads it first.
    bool uploadedFromItsPanel;
    // GoogleTest finds this by argument-dependent lookup and prints the name for a case; without
    // it the struct would be printed as raw bytes.
    friend void PrintTo(const WhileWritten &c, std::ostream *out) { *out << c.name; }
};

// GoogleTest wants one fixture class per suite, so the parameterised cases get their own. The
// road's SetUp() and TearDown() are inherited and run afresh for each case.
class LastCaptureWhileWritten : public CaptureRoadTest, public ::testing::WithParamInterface<WhileWritten> {};

} // namespace

// With every sync taking a second, the newest capture's record is written seconds after its panel
// shows; whatever is asked of the last capture meanwhile is asked of it, not of the capture before.
TEST_P(LastCaptureWhileWritten, AsksTheNewestCaptureTaken)
{
    settings->setSaveEveryCapture(false);
    // The two captures are told apart by size: 640 × 480 is the earlier one, already recorded, and
    // 320 × 240 the newest. A panel or record with the wrong size shows which capture was really
    // used.
    capturer.stills[7] = still(640, 480);
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->records().size() == 1; }, 10000));

    // Made after the first record is written, so that only the second capture meets the slow disk,
    // and kept until the test ends.
    const SlowDisk disk(std::chrono::milliseconds(1000));
    capturer.stills[7] = still(320, 240);
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 2; }, 10000));
    ASSERT_EQ(history->records().size(), 1) << "the record is written later (this fixture shows nothing otherwise)";
    const auto newest = newestPanel();
    const QUrl link(QStringLiteral("https://127.0.0.1:8443/i/newest.png"));
    if (GetParam().uploadedFromItsPanel) {
        newest->upload();
        host.gate.succeed({link, QString(), std::nullopt});
        ASSERT_TRUE(QTest::qWaitFor([&] { return newest->phase().isUploaded(); }, 5000));
    }

    QGuiApplication::clipboard()->clear();
    QCoro::waitFor(road->uploadLastCapture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestPanel() != newest; }, 10000)) << "no panel shown";
    // One upload is right in both cases: either the panel's own, whose link is then reused, or the
    // one uploadLastCapture() has just begun.
    EXPECT_EQ(host.gate.started, 1);
    const auto shown = newestPanel();
    EXPECT_EQ(shown->detail().toStdString(), "320 × 240 px · screen") << "the capture before was shown";
    if (GetParam().uploadedFromItsPanel) {
        // Its link is copied, and nothing is uploaded again.
        ASSERT_TRUE(shown->phase().isUploaded());
        EXPECT_EQ(shown->phase().asUploaded()->link.toStdString(), "127.0.0.1/i/newest.png");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), link.toString());
    } else {
        ASSERT_TRUE(shown->phase().isUploading());
        host.gate.succeed({link, QString(), std::nullopt});
    }
    // The link goes into the newest record once it is written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->records().size() == 2; }, 20000));
    EXPECT_EQ(history->records().first().pixelWidth, 320);
    // The record can appear before the link is in it, so the link is awaited separately. The
    // newest record comes first in the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return history->records().first().uploadedURL == link; }, 20000));
}

INSTANTIATE_TEST_SUITE_P(
    CaptureRoad, LastCaptureWhileWritten,
    ::testing::Values(
        // Catches a last capture read from the records alone: the capture before would be uploaded.
        WhileWritten{"UploadLastCaptureRightAfterTheHotKeyUploadsThatCapture", false},
        // Catches a link still on its way into the record being missed: the capture would be uploaded again.
        WhileWritten{"ALinkStillBeingRecordedIsCopiedNotUploadedAgain", true}),
    [](const ::testing::TestParamInfo<WhileWritten> &info) { return std::string(info.param.name); });

TEST_F(CaptureRoadTest, RecentCapturesListACaptureTheMomentItIsTaken)
{
    RecentModel recent(history.get(), *exports);
    // From here the fake host passes each taken capture and its later record on to this model, as
    // it would for an open window.
    host.recent = &recent;
    settings->setSaveEveryCapture(false);
    const SlowDisk disk(std::chrono::milliseconds(1500));
    road->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 1; }, 10000));
    ASSERT_TRUE(history->records().isEmpty()) << "the record is written later (this fixture shows nothing otherwise)";
    ASSERT_EQ(recent.records().size(), 1) << "not listed until its record was written";
    const CaptureRecord placeholder = recent.records().first();
    EXPECT_EQ(placeholder.pixelWidth, 800);
    EXPECT_EQ(placeholder.pixelHeight, 600);
    EXPECT_EQ(placeholder.kind, CaptureRecord::Kind::screen);
    const std::optional<QImage> thumbnail = recent.thumbnail(placeholder);
    ASSERT_TRUE(thumbnail);
    // The 800 × 600 still is scaled by 0.65 on both sides: 800 becomes 520 and 600 becomes 390, so
    // the proportions are kept.
    EXPECT_EQ(thumbnail->size(), QSize(520, 390));
    EXPECT_FALSE(recent.filePath(placeholder)) << "no file to act on yet";

    // The stored record takes the placeholder's place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.capturesRecorded == 1; }, 20000));
    ASSERT_EQ(history->records().size(), 1);
    EXPECT_EQ(recent.records(), history->records());
    EXPECT_EQ(history->records().first().id, placeholder.id) << "listed under another id than its record's";
    // The model is a local and goes before the fixture's host, which would otherwise keep a
    // dangling pointer while TearDown() runs.
    host.recent = nullptr;
}

TEST_F(CaptureRoadTest, EditorUploadsAreDeliveredLikeThePanels)
{
    // The application opens a history of its own, so the fixture's is closed first. The road goes
    // before it because it fetches the history through a callback into the fixture.
    road.reset();
    history.reset();
    auto app = std::make_unique<TestApp>(*defaults);
    app->openHistory();
    app->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->panels().count() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->history()->records().size() == 1; }, 5000));
    const CaptureRecord record = app->history()->records().first();
    // An editor on that capture uploads with the account's uploader and delivers as the panels do.
    EditorWindowController *editor = app->windows().openEditor(still(80, 60), 1, record);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->model().uploader().isAvailable());
    ASSERT_TRUE(editor->model().onUploaded);
    const QUrl link(QStringLiteral("https://127.0.0.1:8443/i/edited.png"));
    // The delivery is called directly with a finished result, so no upload passes the gate. Its
    // return value is the confirmation text, and the link must reach both the record and the
    // clipboard.
    EXPECT_EQ(QCoro::waitFor(editor->model().onUploaded({link, QString(), std::nullopt}, std::nullopt)),
              QStringLiteral("Link copied"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->history()->records().first().uploadedURL == link; }, 5000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link.toString());
}

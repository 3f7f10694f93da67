/*
 * Checks the model's phases, callbacks and idle time without any view. An upload runs only as far
 * as a test takes it: upload() starts it, and the gate then reports progress, success or failure.
 * The hooks count what the model calls back and choose what the failure hook answers. Success and
 * failure show in the phase as soon as the gate call returns, while progress sent from another
 * thread needs the event loop to run first.
 */
#include "FakeUploader.h"
#include "delivery/UploadDelivery.h"
#include "panel/CapturePanelModel.h"

#include <QTest>

#include <thread>

#include <gtest/gtest.h>

using namespace lumenframe;
using test::FakeUploader;
using test::UploadGate;

namespace {

// The model's callbacks keep a reference to this object, so it must outlive the model. The tests
// declare it first, which makes it the last to be destroyed.
struct Hooks {
    UploadGate gate;
    // Read each time the uploader factory runs, so it counts from the next uploader on.
    bool available = true;
    int uploadedCalls = 0;
    int failedCalls = 0;
    int edits = 0;
    std::optional<QString> failureExtra;
};

std::shared_ptr<CapturePanelModel> makeModel(Hooks &hooks, CapturePanelPhase phase = CapturePanelPhase::copied())
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    return CapturePanelModel::make(
        image, QByteArrayLiteral("png bytes"), QStringLiteral("40 × 30 px · area"),
        QStringLiteral("Lumenframe 2026-12-16 at 10.00.00.png"), phase,
        [&hooks] { return std::make_shared<FakeUploader>(&hooks.gate, hooks.available); },
        [&hooks](const UploadResult &) {
            // The text returned here becomes the confirmation in the uploaded phase.
            ++hooks.uploadedCalls;
            return UploadDelivery::ready(QStringLiteral("Link copied"));
        },
        [&hooks] {
            ++hooks.failedCalls;
            return hooks.failureExtra;
        },
        [&hooks] { ++hooks.edits; });
}

// The link carries a query so that the tests can tell the full address from the short one shown to
// the user.
const UploadResult result{QUrl(QStringLiteral("https://img.example/a/b.png?x=1")), QStringLiteral("md"),
                          QStringLiteral("A note")};

} // namespace

TEST(CapturePanelModel, UploadSucceedsWithConfirmationAndShortLink)
{
    Hooks hooks;
    auto model = makeModel(hooks);
    model->upload();
    ASSERT_TRUE(model->phase().isUploading());
    EXPECT_EQ(hooks.gate.lastPng, QByteArrayLiteral("png bytes"));
    EXPECT_EQ(hooks.gate.lastFilename, QStringLiteral("Lumenframe 2026-12-16 at 10.00.00.png"));
    hooks.gate.succeed(result);
    ASSERT_TRUE(model->phase().isUploaded());
    EXPECT_EQ(*model->phase().asUploaded(),
              (CapturePanelPhase::Uploaded{QStringLiteral("Link copied"), QStringLiteral("img.example/a/b.png"),
                                           result.url}));
    EXPECT_EQ(model->note(), QStringLiteral("A note"));
    EXPECT_EQ(hooks.uploadedCalls, 1);
}

TEST(CapturePanelModel, FailureJoinsTheHooksSentence)
{
    Hooks hooks;
    hooks.failureExtra = QStringLiteral("Image copied instead");
    auto model = makeModel(hooks);
    model->upload();
    hooks.gate.fail(UploadError::server(503));
    ASSERT_TRUE(model->phase().isFailed());
    // The hook's sentence follows the error's own text after a full stop and a space. With an
    // empty optional there would be nothing to join.
    EXPECT_EQ(model->phase().asFailed()->message,
              UploadError::server(503).description() + QStringLiteral(". Image copied instead"));

    // A retry starts again from 0.
    model->upload();
    ASSERT_TRUE(model->phase().isUploading());
    EXPECT_EQ(model->phase().asUploading()->fraction, 0);
    EXPECT_EQ(hooks.gate.started, 2);
}

TEST(CapturePanelModel, SecondPressAndUnavailableUploaderStartNothing)
{
    Hooks hooks;
    auto model = makeModel(hooks);
    model->upload();
    model->upload();
    EXPECT_EQ(hooks.gate.started, 1);
    hooks.gate.succeed(result);
    model->upload();
    EXPECT_EQ(hooks.gate.started, 1) << "uploaded is final";

    Hooks none;
    // Set before the model is made, so its uploaders are unavailable from the start. upload() must
    // then leave the phase at copied instead of failing.
    none.available = false;
    auto idle = makeModel(none);
    EXPECT_FALSE(idle->canUpload());
    idle->upload();
    EXPECT_TRUE(idle->phase().isCopied());
    EXPECT_EQ(none.gate.started, 0);
}

TEST(CapturePanelModel, ProgressOnlyRisesAndArrivesOnTheMainThread)
{
    Hooks hooks;
    auto model = makeModel(hooks);
    model->upload();
    std::thread worker([&] {
        hooks.gate.progress(0.4);
        hooks.gate.progress(0.2);
        hooks.gate.progress(7);
    });
    worker.join();
    // The worker has finished, but its reports reach the model only when the main event loop runs.
    // Of the three, 0.4 is taken, 0.2 is dropped because it is lower, and 7 is limited to 1.0.
    QTest::qWait(20);
    ASSERT_TRUE(model->phase().isUploading());
    EXPECT_EQ(model->phase().asUploading()->fraction, 1.0);
    hooks.gate.succeed(result);
    hooks.gate.progress(0.1);
    QTest::qWait(20);
    EXPECT_TRUE(model->phase().isUploaded()) << "progress after the end changes nothing";
}

TEST(CapturePanelModel, UploadOutlivesItsPanelAndStillDelivers)
{
    Hooks hooks;
    auto model = makeModel(hooks);
    model->upload();
    std::weak_ptr<CapturePanelModel> weak = model;
    // Drops the test's own reference. What remains is held by the running upload, and it must be
    // gone once the success has been delivered.
    model.reset();
    ASSERT_FALSE(weak.expired()) << "the upload holds the model";
    hooks.gate.succeed(result);
    EXPECT_EQ(hooks.uploadedCalls, 1);
    EXPECT_TRUE(weak.expired());
}

TEST(CapturePanelModel, EditClosesUnlessUploading)
{
    Hooks hooks;
    auto model = makeModel(hooks);
    int closes = 0;
    model->onClose = [&] { ++closes; };
    model->edit();
    EXPECT_EQ(hooks.edits, 1);
    EXPECT_EQ(closes, 1);
    // During an upload edit() still calls the edit hook, but the panel stays open: edits goes to 2
    // while closes remains 1.
    model->upload();
    model->edit();
    EXPECT_EQ(hooks.edits, 2);
    EXPECT_EQ(closes, 1);
    // Ends the upload so that it lets go of the model, whose callbacks refer to this test's
    // locals.
    hooks.gate.succeed(result);
}

TEST(CapturePanelModel, IdleSinceMovesOnLeaveAndAfterUploads)
{
    Hooks hooks;
    auto model = makeModel(hooks);
    const QDateTime created = model->idleSince();
    // The short waits give each step its own millisecond; otherwise two times could come out equal
    // and the comparisons would prove nothing.
    QTest::qWait(5);
    model->setHovered(true);
    EXPECT_EQ(model->idleSince(), created);
    QTest::qWait(5);
    model->setHovered(false);
    const QDateTime left = model->idleSince();
    EXPECT_GT(left, created);
    // A leave without an enter before it must not restart the idle time, or repeated leave events
    // would keep a panel open.
    model->setHovered(false);
    EXPECT_EQ(model->idleSince(), left);
    QTest::qWait(5);
    model->upload();
    hooks.gate.fail(UploadError::offline());
    EXPECT_GT(model->idleSince(), left);
}

TEST(CapturePanelModel, OpenAndRevealNeedTheirTarget)
{
    Hooks hooks;
    auto model = makeModel(hooks);
    QList<QUrl> opened, revealed;
    // Replacing both handlers records the addresses and keeps the test from opening a browser or a
    // file manager.
    model->openURL = [&](const QUrl &u) { opened.append(u); };
    model->revealFile = [&](const QUrl &u) { revealed.append(u); };
    model->open();
    model->revealInFinder();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());

    model->setSaveError(QStringLiteral("Disk full"));
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"));
    model->markSaved(file);
    EXPECT_FALSE(model->saveError()) << "a save clears the earlier error";
    model->revealInFinder();
    EXPECT_EQ(revealed, QList<QUrl>{file});

    model->upload();
    hooks.gate.succeed(result);
    model->open();
    // Opening uses the full address with its query, not the short link.
    EXPECT_EQ(opened, QList<QUrl>{result.url});
}

// The recording controller's phases with a fake recorder, a fake upload and an injected clock.

#include "FakeRecorder.h"

#include "WorkInFlight.h"
#include "recording/RecordingController.h"
#include "upload/CairnpostRecordingUploader.h"

#include "Await.h"
#include "Wait.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace lumenframe;
using namespace lumenframe::test;
using Phase = RecordingController::Phase;
using Kind = RecordingController::Phase::Kind;

namespace {

class RecordingControllerTest : public ::testing::Test {
protected:
    RecordingControllerTest()
    {
        auto fake = std::make_unique<FakeRecorder>();
        // Taken before the unique_ptr is moved into the controller, as get() on the moved pointer
        // would give null. The tests steer the recorder through this pointer for as long as the
        // controller lives.
        recorder = fake.get();
        // The lambdas capture `this` and read the fields when they are called, so a test can
        // change autoUpload or clock after the controller is built. The 120 ms are the delay after
        // which an uploaded recording closes by itself; a test that must outlast it waits longer,
        // such as 300 ms.
        controller = std::make_unique<RecordingController>(
            std::move(fake),
            [this](RecordingOutput output, UploadProgress progress) { return upload(output, progress); },
            [this](const QUrl &link) { delivered.append(link); }, [this] { return autoUpload; },
            [this] { return clock; }, std::chrono::milliseconds(120));
        QObject::connect(controller.get(), &RecordingController::phaseChanged,
                         [this](const Phase &p) { phases.append(p); });
    }

    // Counts the call and keeps the progress callback first, then polls holdUpload every 5 ms. The
    // error is looked at after the hold, so a held upload can still be made to fail. A successful
    // one reports half way once and returns a fixed link.
    QCoro::Task<QUrl> upload(RecordingOutput, UploadProgress progress)
    {
        ++uploads;
        lastProgress = progress;
        while (holdUpload)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Thrown inside the coroutine, the error is stored in its task and comes out where the
        // controller awaits the upload, as a real failure would.
        if (uploadError) std::rethrow_exception(uploadError);
        progress(0.5);
        co_return QUrl(QStringLiteral("https://cairnpost.test/v/abc"));
    }

    // Waits for the start to finish, so the caller can check the phase on the next line. A start
    // that the controller ignores finishes too, without a change, and some tests rely on that.
    void startRecording(bool microphone = false)
    {
        await(controller->start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(dir.path()), microphone));
    }

    QTemporaryDir dir;
    // Not owned: the controller holds the fake.
    FakeRecorder *recorder = nullptr;
    std::unique_ptr<RecordingController> controller;
    // A fixed time makes file names predictable and elapsed times exact; no real second passes
    // unless a test adds it.
    QDateTime clock = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53));
    bool autoUpload = false;
    bool holdUpload = false;
    // Null lets the upload succeed.
    std::exception_ptr uploadError;
    int uploads = 0;
    // Outlives the upload it came from, so a test can send a report after that upload has ended.
    UploadProgress lastProgress;
    QList<QUrl> delivered;
    QList<Phase> phases;
};

} // namespace

TEST_F(RecordingControllerTest, StartRecordsIntoANewFileAndStopSavesIt)
{
    startRecording();
    EXPECT_EQ(controller->phase(), Phase::recording());
    ASSERT_EQ(recorder->started.size(), 1);
    // The name comes from the injected clock, with dots for the colons: 09:26:53 becomes 09.26.53.
    EXPECT_EQ(QFileInfo(recorder->started[0].toLocalFile()).fileName(),
              "Lumenframe Recording 2026-03-14 at 09.26.53.mp4");
    controller->stop();
    EXPECT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    // Comparing the whole list shows that saving was passed through and that no phase was
    // announced twice.
    EXPECT_EQ(phases, (QList<Phase>{Phase::recording(), Phase::saving(), Phase::saved()}));
    ASSERT_TRUE(controller->output());
    EXPECT_EQ(controller->output()->url, recorder->started[0]);
}

TEST_F(RecordingControllerTest, TwoRecordingsInOneSecondNeverShareAFile)
{
    startRecording();
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    // The clock has not moved, so this start would choose the same name as the first; the " 2"
    // before the extension keeps the first file from being overwritten.
    startRecording();
    ASSERT_EQ(recorder->started.size(), 2);
    EXPECT_EQ(QFileInfo(recorder->started[1].toLocalFile()).fileName(),
              "Lumenframe Recording 2026-03-14 at 09.26.53 2.mp4");
}

TEST_F(RecordingControllerTest, StartIsIgnoredWhileCapturingOrUploading)
{
    startRecording();
    startRecording();
    EXPECT_EQ(recorder->started.size(), 1);
    // Holding the fake's stop keeps the controller in saving long enough to try a start there.
    recorder->holdStop = true;
    controller->stop();
    EXPECT_EQ(controller->phase(), Phase::saving());
    startRecording();
    EXPECT_EQ(recorder->started.size(), 1);
    recorder->holdStop = false;
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    holdUpload = true;
    controller->uploadRecording();
    ASSERT_EQ(controller->phase(), Phase::uploading(0));
    startRecording();
    // Closing is refused during an upload just as starting is: the phase must still be uploading
    // afterwards.
    controller->close();
    EXPECT_EQ(recorder->started.size(), 1);
    EXPECT_EQ(controller->phase().kind, Kind::uploading);
    holdUpload = false;
    EXPECT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::uploaded; }));
}

TEST_F(RecordingControllerTest, AFailedStartLeavesThePhaseAndNoFile)
{
    recorder->startError = std::make_exception_ptr(RecordingError::displayGone());
    // Wraps the start in a task with a value so that runTask can return either the value or the
    // error. The lambda is a named local because a coroutine reads its captures from the lambda
    // object, which must outlive the run.
    auto starting = [this]() -> QCoro::Task<bool> {
        co_await controller->start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(dir.path()), false);
        co_return true;
    };
    const Outcome<bool> outcome = runTask(starting());
    ASSERT_TRUE(outcome.errorAs<RecordingError>());
    // The error goes to the caller of start() and not into a failed phase. The file made for the
    // recording must be gone as well.
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(RecordingControllerTest, StopsByItselfAtTenMinutes)
{
    startRecording();
    // 599,900 ms is 0.1 s short of the limit, and the next 100 ms reach 600 s exactly. Calling
    // tick() by hand checks both sides of the limit without waiting for the controller's timer.
    clock = clock.addMSecs(599900);
    controller->tick();
    EXPECT_EQ(controller->phase(), Phase::recording());
    EXPECT_NEAR(controller->elapsed(), 599.9, 1e-9);
    clock = clock.addMSecs(100);
    controller->tick();
    // Either phase is right here, depending on whether the stop has already finished.
    EXPECT_EQ(controller->phase().kind == Kind::saving || controller->phase().kind == Kind::saved, true);
    EXPECT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    // Time that passes after the stop must not count: the recorder is not stopped a second time,
    // and the elapsed time stays at 600 instead of growing to 605.
    clock = clock.addSecs(5);
    controller->tick();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_NEAR(controller->elapsed(), 600, 1e-9);
}

TEST_F(RecordingControllerTest, TheTimerAdvancesTheElapsedTime)
{
    startRecording();
    // No tick() by hand here: the controller's own timer has to notice the new time. The clock
    // jumps 65 s at once, so the elapsed time is exactly 65 although the wait is at most 2 s.
    clock = clock.addSecs(65);
    EXPECT_TRUE(waitUntil([&] { return controller->elapsed() == 65; }, 2000));
}

TEST_F(RecordingControllerTest, NothingRecordedFailsWithoutAnOutput)
{
    recorder->stopError = std::make_exception_ptr(RecordingError::noFrames());
    startRecording();
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::failed; }));
    EXPECT_EQ(controller->phase().message, "Nothing was recorded");
    EXPECT_FALSE(controller->output());
    // Without an output there is nothing to send, so the request must end before the upload
    // function is called.
    controller->uploadRecording();
    EXPECT_EQ(uploads, 0);
}

TEST_F(RecordingControllerTest, AutoUploadGoesFromSavingStraightToUploading)
{
    autoUpload = true;
    startRecording();
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::uploaded; }));
    // With automatic upload the saved phase is not announced at all, so nobody watching the phases
    // sees it flash by.
    EXPECT_FALSE(phases.contains(Phase::saved()));
    EXPECT_TRUE(phases.contains(Phase::uploading(0)));
    EXPECT_EQ(delivered, QList<QUrl>{QUrl("https://cairnpost.test/v/abc")});
    // Closes by itself after the delay.
    EXPECT_TRUE(waitUntil([&] { return controller->phase() == Phase::idle(); }, 2000));
    // Closing clears the phase, not the output, which can still be uploaded again.
    ASSERT_TRUE(controller->output());
}

TEST_F(RecordingControllerTest, UploadFailuresBecomeTheirPhases)
{
    struct Case {
        std::exception_ptr error;
        Phase phase;
    };
    // The last case is not a RecordingUploadError: the text of any other exception becomes the
    // failure message as it stands.
    const QList<Case> cases{
        {std::make_exception_ptr(RecordingUploadError::signInRequired()), Phase::needsSignIn()},
        {std::make_exception_ptr(RecordingUploadError::proRequired()), Phase::needsPro()},
        {std::make_exception_ptr(RecordingUploadError::server(503)),
         Phase::failed(RecordingUploadError::server(503).description())},
        // The service's words, without the override that would make "evil" read "live".
        {std::make_exception_ptr(RecordingUploadError::rejected(QStringLiteral("Refused: \u202Eevil\u202C file"))),
         Phase::failed("Refused: evil file")},
        {std::make_exception_ptr(std::runtime_error("Connection refused")), Phase::failed("Connection refused")},
    };
    startRecording();
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    // A failed upload keeps the output, so the next case uploads the same recording again straight
    // from the failure phase. Neighbouring cases expect different phases, so the wait cannot be
    // met by what the case before left behind.
    for (const Case &c : cases) {
        uploadError = c.error;
        controller->uploadRecording();
        EXPECT_TRUE(waitUntil([&] { return controller->phase() == c.phase; })) << c.phase.message.toStdString();
    }
    // A late progress report changes nothing.
    lastProgress(0.9);
    // Gives a queued report time to arrive; without the wait the check could pass just because the
    // report was still on its way.
    QTest::qWait(20);
    EXPECT_EQ(controller->phase(), cases.last().phase);
}

TEST_F(RecordingControllerTest, AnEarlierUploadsAutoCloseNeverClosesANewerRecording)
{
    startRecording();
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    controller->uploadRecording();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::uploaded; }));
    // Uploaded again: the first upload's close is replaced, not left armed beside the second's.
    controller->uploadRecording();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::uploaded; }));
    startRecording();
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    // 300 ms outlast the 120 ms delay of both uploads. A close left armed by either would have
    // turned saved into idle by now.
    QTest::qWait(300);
    EXPECT_EQ(controller->phase(), Phase::saved());
}

TEST_F(RecordingControllerTest, ARecordingThatEndsByItselfIsSaved)
{
    startRecording();
    // Plays the recorder breaking off by itself. The controller answers by stopping it once and
    // saving what there is, so the phase ends at saved and not at failed.
    recorder->onFailure(std::make_exception_ptr(RecordingError::writer("the disk is full")));
    EXPECT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    EXPECT_EQ(recorder->stops, 1);
}

TEST_F(RecordingControllerTest, DiscardReturnsToIdleAtOnce)
{
    startRecording();
    controller->discard();
    // Checked without waiting: discard() has to reach idle before it returns.
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(recorder->discards, 1);
    // With nothing running, neither a second discard nor a stop may reach the recorder.
    controller->discard();
    controller->stop();
    EXPECT_EQ(recorder->discards, 1);
    EXPECT_EQ(recorder->stops, 0);
}

// From its start to its file, a recording holds the quit: a process ended while it runs (a second
// signal before the interface thread could stop it) ends with the status of lost work, never "saved".
TEST_F(RecordingControllerTest, ARecordingHoldsTheQuitUntilItIsSavedOrDiscarded)
{
    // `end` is the way the recording finishes, `after` the phase it must then pass through.
    struct Case {
        const char *name;
        std::function<void()> end;
        Kind after;
    };
    const Case cases[] = {
        {"stopped", [this] { controller->stop(); }, Kind::saved},
        {"discarded", [this] { controller->discard(); }, Kind::idle},
        {"ended by itself",
         [this] { recorder->onFailure(std::make_exception_ptr(RecordingError::writer("the disk is full"))); },
         Kind::saved},
        {"failed to save",
         [this] {
             recorder->stopError = std::make_exception_ptr(RecordingError::noFrames());
             controller->stop();
         },
         Kind::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The count belongs to the whole process, so it is compared with its value before the case
        // and not with zero.
        const int before = WorkInFlight::shared().count();
        // Cleared for each case because the failing one sets it, and a leftover error would make a
        // later save fail.
        recorder->stopError = nullptr;
        recorder->holdStop = true;
        phases.clear();
        startRecording();
        ASSERT_EQ(controller->phase(), Phase::recording());
        EXPECT_EQ(WorkInFlight::shared().count(), before + 1) << "a recording under way does not hold the quit";
        c.end();
        // A discard has no saving stage, so the hold is checked halfway for the other endings
        // only, while the held stop keeps them in saving.
        if (c.after != Kind::idle) {
            EXPECT_EQ(WorkInFlight::shared().count(), before + 1) << "a recording being saved does not hold the quit";
            recorder->holdStop = false;
        }
        // The wait also ends at idle; the search through the logged phases then fails a run that
        // got there without passing through the expected phase.
        ASSERT_TRUE(waitUntil([&] { return phases.last().kind == c.after || phases.last().kind == Kind::idle; }));
        EXPECT_TRUE(std::any_of(phases.begin(), phases.end(), [&](const Phase &p) { return p.kind == c.after; }));
        // The hold must be released once on every ending: one too few would keep the quit waiting.
        EXPECT_EQ(WorkInFlight::shared().count(), before);
        recorder->holdStop = false;
        // Returns to idle for the next case, whose start would otherwise be refused. Discarding
        // covers a recording still under way, closing covers one that was saved or failed.
        controller->discard();
        if (controller->phase().kind != Kind::idle) controller->close();
        ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::idle; }));
    }
}

TEST_F(RecordingControllerTest, TheMicrophoneIsUnavailableOnlyWhenAskedForAndMissing)
{
    struct Case {
        bool asked;
        bool works;
        bool unavailable;
    };
    // In the third case the microphone does not work but nobody asked for it, so nothing is
    // reported.
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        recorder->microphoneWorks = c.works;
        startRecording(c.asked);
        EXPECT_EQ(controller->microphoneUnavailable(), c.unavailable);
        // A start during a recording is ignored, so without this the next case would still see the
        // first one's answer.
        controller->discard();
    }
}

TEST_F(RecordingControllerTest, CloseWaitsForTheUploadAndTheRecording)
{
    startRecording();
    // The request is dropped, not remembered: after the stop the phase rests at saved until
    // close() is called again.
    controller->close();
    EXPECT_EQ(controller->phase(), Phase::recording());
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    controller->close();
    EXPECT_EQ(controller->phase(), Phase::idle());
    // The output is kept after closing and can be uploaded again.
    controller->uploadRecording();
    EXPECT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::uploaded; }));
}

TEST_F(RecordingControllerTest, AQuitWhileTheRecorderStartsStopsAndSavesTheRecordingOnceStarted)
{
    const int before = WorkInFlight::shared().count();
    // Keeps start() suspended inside the recorder, the stretch in which the quit arrives.
    recorder->holdStart = true;
    recorder->holdStop = true;
    // Not awaited yet: a QCoro task runs at once up to its first suspension, so control comes back
    // here with the start pending. The task is kept to be awaited after the hold is lifted.
    QCoro::Task<> starting =
        controller->start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(dir.path()), false);
    ASSERT_TRUE(controller->isStarting());
    EXPECT_EQ(WorkInFlight::shared().count(), before + 1) << "a recording being started does not hold the quit";
    controller->stopForQuit();
    // The quit request changes no phase while the recorder is starting; it is remembered until the
    // start is through.
    EXPECT_TRUE(phases.isEmpty());

    recorder->holdStart = false;
    await(std::move(starting));
    EXPECT_FALSE(controller->isStarting());
    // The start carries out the remembered stop itself, so saving has been reached by the time its
    // task ends. The log further down shows that recording was still announced in between.
    EXPECT_EQ(controller->phase(), Phase::saving()) << "the recording was not stopped once started";
    EXPECT_EQ(WorkInFlight::shared().count(), before + 1) << "a recording being saved does not hold the quit";
    recorder->holdStop = false;
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(phases, (QList<Phase>{Phase::recording(), Phase::saving(), Phase::saved()}));
    EXPECT_EQ(WorkInFlight::shared().count(), before);
}

TEST_F(RecordingControllerTest, NoRecordingStartsOnceTheQuitHasBegun)
{
    // Called with nothing recording, it still bars later starts; the start below ends quietly,
    // with no error and no file.
    controller->stopForQuit();
    startRecording();
    EXPECT_TRUE(recorder->started.isEmpty());
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "a file was made for it";
}

TEST_F(RecordingControllerTest, TheQuitDoesNotWaitForTheUploadThatFollowsASave)
{
    const int before = WorkInFlight::shared().count();
    autoUpload = true;
    // Holds the upload open so that the count can be read while it is under way.
    holdUpload = true;
    startRecording();
    controller->stopForQuit();
    ASSERT_TRUE(waitUntil([&] { return controller->isUploading(); }));
    // The hold ends with the saved file, so a slow upload cannot delay the quit.
    EXPECT_EQ(WorkInFlight::shared().count(), before);
    holdUpload = false;
    EXPECT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::uploaded; }));
}

namespace {

// An MP4 box: its size, its type, its contents.
QByteArray box(const char *type, const QByteArray &contents)
{
    QByteArray size(4, '\0');
    // The size is big-endian and includes the 8 bytes of size and type: 100 bytes of contents give
    // 108.
    qToBigEndian<quint32>(quint32(8 + contents.size()), size.data());
    return size + QByteArray(type, 4) + contents;
}

} // namespace

// What the quit leaves when it stops waiting for a recording: never a file no player opens.
TEST_F(RecordingControllerTest, ARecordingCutOffByTheQuitIsRemovedUnlessItHoldsPictures)
{
    // The contents are filler, so keeping or removing a file depends on its boxes and not on
    // pictures that decode. The headers take 24 + 608 = 632 bytes, a fragment 108 + 4008 = 4116.
    const QByteArray headers = box("ftyp", QByteArray(16, 'f')) + box("moov", QByteArray(600, 'm'));
    const QByteArray fragment = box("moof", QByteArray(100, 'o')) + box("mdat", QByteArray(4000, 'd'));
    // In the case written in part, 4016 of the 4116 bytes are there: the moof is whole, but the
    // mdat has 3908 of its 4008 bytes, so the file goes. A torn second fragment after a whole
    // first one does no harm. The finished copy has no moof; its whole mdat after the moov is
    // enough.
    struct Case {
        const char *name;
        bool starting;
        QByteArray contents;
        bool kept;
    } const cases[] = {
        {"the recorder still starting, the file empty", true, QByteArray(), false},
        {"the recorder still starting, its headers written", true, headers, false},
        {"stopped within its first fragment", false, headers, false},
        {"its first fragment written in part", false, headers + fragment.left(fragment.size() - 100), false},
        {"a whole fragment written", false, headers + fragment + fragment.left(50), true},
        {"the finished copy already in place", false,
         box("ftyp", QByteArray(16, 'f')) + box("moov", QByteArray(900, 'm')) + box("mdat", QByteArray(8000, 'd')),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the listing below finds just this case's file.
        QTemporaryDir folder;
        recorder->holdStart = c.starting;
        // The stop stays unfinished, so the file is still that of a recording under way when the
        // quit gives up on it.
        recorder->holdStop = true;
        QCoro::Task<> starting =
            controller->start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(folder.path()), false);
        // The file is made off the interface thread.
        ASSERT_TRUE(waitUntil([&] { return controller->file().has_value(); }));
        if (!c.starting) {
            ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::recording(); }));
            controller->stop();
            ASSERT_EQ(controller->phase(), Phase::saving());
        }
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        const QString path = QDir(folder.path()).filePath(files.first());
        {
            // Opening for writing empties the file, and the contents then stand for what the
            // recorder had written so far. The inner block closes the file, so the bytes are on
            // disk before the controller looks at them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        // Does its work before it returns, as the process would end right after it; hence no wait
        // before the check.
        controller->abandonForQuit();
        EXPECT_EQ(QFile::exists(path), c.kept);

        // The process would end here; this one tidies up.
        recorder->holdStart = false;
        // The order matters: the start has to finish before stop() can act on it, and the stop has
        // to finish before close() is accepted. Unlike stopForQuit(), abandoning does not bar
        // later starts, so one controller serves all the cases.
        await(std::move(starting));
        controller->stop();
        recorder->holdStop = false;
        ASSERT_TRUE(waitUntil([&] { return !controller->isCapturing(); }));
        controller->close();
    }
}

TEST_F(RecordingControllerTest, ASavedRecordingIsLeftAloneByTheQuit)
{
    startRecording();
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == Phase::saved(); }));
    const QString path = recorder->started.first().toLocalFile();
    // As short as a file gets; it was finished, so it is the user's.
    controller->abandonForQuit();
    EXPECT_TRUE(QFile::exists(path));
}

// Writing failed as the quit stopped the recording (a full disk): nobody sees the failure any more,
// so what is left must play, or go.
TEST(RecordingControllerAtQuit, ARecordingThatFailsToSaveLeavesNoFileThatCannotPlay)
{
    const QByteArray headers = box("ftyp", QByteArray(16, 'f')) + box("moov", QByteArray(600, 'm'));
    const QByteArray fragment = box("moof", QByteArray(100, 'o')) + box("mdat", QByteArray(4000, 'd'));
    struct Case {
        const char *name;
        QByteArray contents;
        bool kept;
    } const cases[] = {
        {"its headers only", headers, false},
        {"a whole fragment", headers + fragment, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // Each case builds its own controller, because stopForQuit() bars further starts on the
        // one it was called on.
        auto fake = std::make_unique<FakeRecorder>();
        FakeRecorder *recorder = fake.get();
        recorder->stopError = std::make_exception_ptr(RecordingError::writer(QStringLiteral("the disk is full")));
        // The link callback and the clock are left empty, as nothing is uploaded here and no name
        // or time is checked.
        RecordingController controller(
            std::move(fake), [](RecordingOutput, UploadProgress) -> QCoro::Task<QUrl> { co_return QUrl(); }, {},
            [] { return false; }, {}, std::chrono::milliseconds(120));
        await(controller.start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(folder.path()), false));
        ASSERT_EQ(controller.phase(), Phase::recording());
        const QString path = recorder->started.last().toLocalFile();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        controller.stopForQuit();
        // The file is checked only once the failure is announced, so its removal must be done by
        // then.
        ASSERT_TRUE(waitUntil([&] { return controller.phase().kind == Kind::failed; }));
        EXPECT_EQ(QFile::exists(path), c.kept);
    }
}

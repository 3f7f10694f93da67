// The recording upload client against the Cairnpost stand-in over HTTPS, with real MP4 files.
#include "upload/CairnpostRecordingUploader.h"

#include "Await.h"
#include "FakeService.h"
#include "RecordingFile.h"
#include "StandIn.h"
#include "TokenProviders.h"
#include "network/HTTP.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumenframe;
using namespace lumenframe::test;
using namespace std::chrono_literals;

namespace {

// What one upload gave: its result or error, and the progress values in the order they were
// reported.
struct RecordingRun {
    Outcome<QUrl> outcome;
    std::vector<double> progress;
};

RecordingRun upload(const CairnpostRecordingUploader &uploader, const RecordingOutput &recording)
{
    RecordingRun run;
    // The callback refers to the local `run`, so it must not be called after this function
    // returns. runTask drives the upload here, before that.
    run.outcome = runTask(uploader.upload(recording, [&run](double f) { run.progress.push_back(f); }));
    return run;
}

// Text for failure messages and for comparing errors by their wording. It tries the upload's own
// error type first, then rules out a null exception pointer, which must not be rethrown, and only
// then rethrows to reach what().
std::string describe(const Outcome<QUrl> &outcome)
{
    if (const auto e = outcome.errorAs<RecordingUploadError>()) return e->description().toStdString();
    if (!outcome.error) return "no error";
    try {
        std::rethrow_exception(outcome.error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "an error that is no exception";
    }
}

// Records of the video requests that mention this recording's size or id.
QJsonArray videoRequests(qint64 since)
{
    // The choice rests on the path alone. A test that wants one particular recording's requests
    // compares the size, the id or the MD5 itself.
    QJsonArray mine;
    for (const QJsonValue value : StandIn::requestsSince(since)) {
        const QString path = value.toObject().value(QStringLiteral("path")).toString();
        if (path.startsWith(QStringLiteral("/api/v4/videos/")) || path.startsWith(QStringLiteral("/storage/")))
            mine.append(value);
    }
    return mine;
}

class RecordingUpload : public ::testing::Test {
protected:
    // Googletest runs this once before a suite's first test. SharedSaveFolder inherits it, so that
    // suite encodes a file of its own.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        // A real H.264 MP4 of a few megabytes: noise keeps the encoder from making it small.
        const QString path = folder->filePath(QStringLiteral("Lumenframe Recording 2026-12-16 at 10.00.00.mp4"));
        // execute() waits for the encoder and returns a negative code if it can't be started or
        // crashes, so the check for 0 also covers a machine without ffmpeg.
        const int code = QProcess::execute(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=duration=2:size=1280x720:rate=30"),
             QStringLiteral("-vf"), QStringLiteral("noise=alls=30:allf=t"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"),
             QStringLiteral("+faststart"), path});
        ASSERT_EQ(code, 0);
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        ASSERT_TRUE(probe.waitForFinished(10'000));
        // The csv=p=0 format prints the bare number and a line end, which trimmed() removes.
        // Output that is no number becomes 0, which the first upload test catches by asking for
        // more than 1.5 seconds.
        const double duration = probe.readAllStandardOutput().trimmed().toDouble();
        recording = recordingAt(path, 1280, 720, duration);
    }

    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder and the video in it. The pointer is
        // reset so that the next suite to use these statics doesn't find a dangling one.
        delete folder;
        folder = nullptr;
    }

    void SetUp() override { since = StandIn::lastSequence(); }
    // Faults are set through static calls and don't belong to this object. Clearing them here also
    // covers a test that stopped early at a failed assertion, whose fault could otherwise reach
    // the next test.
    void TearDown() override { StandIn::clearFaults(); }

    CairnpostRecordingUploader uploader(std::optional<QString> token)
    {
        return CairnpostRecordingUploader(standIn.session(), tokenProvider(std::move(token)));
    }

    // The start answer sends the file to `storage` instead of the stand-in's own storage.
    static void storeAt(const FakeService &storage, const QString &id)
    {
        StandIn::addFault(
            {{"path", "/api/v4/videos/start"},
             {"status", 200},
             {"body", QJsonObject{{"id", id}, {"uploadUrl", storage.url(QStringLiteral("/storage/") + id)}}},
             {"count", 1}});
    }

    static inline QTemporaryDir *folder = nullptr;
    static inline RecordingOutput recording;
    StandIn standIn;
    qint64 since = 0;
};

} // namespace

TEST_F(RecordingUpload, PaidAccountUploadsARealMp4AndGetsItsPage)
{
    // Guards the comparisons below: an encoder that produced next to nothing would leave them
    // little to prove.
    ASSERT_GT(recording.bytes, 1'000'000);
    ASSERT_GT(recording.duration, 1.5);
    QFile file(recording.url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    const RecordingRun run = upload(uploader(standIn.signInPro()), recording);
    ASSERT_TRUE(run.outcome.value.has_value()) << describe(run.outcome);
    const QUrl page = *run.outcome.value;
    EXPECT_EQ(page.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(standIn.fetch(page).has_value());
    QUrl video = page;
    video.setPath(page.path() + QStringLiteral(".mp4"));
    EXPECT_EQ(standIn.fetch(video), bytes);

    ASSERT_FALSE(run.progress.empty());
    // 0.02 is reported once the start request has been accepted. A refused start leaves the list
    // empty, as the free account's test shows.
    EXPECT_DOUBLE_EQ(run.progress.front(), 0.02);
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
    // Strictly greater, so a repeated value fails as well as a step back.
    for (size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_GT(run.progress[i], run.progress[i - 1]);

    const QJsonArray records = videoRequests(since);
    // Each request is recognised by what it carries, not by its position: the start by the
    // announced size, the transfer by the MD5 of the file, the finish by an id that ends the
    // page's path. One that isn't found stays an empty object and stops the test below.
    QJsonObject start, put, finish;
    for (const QJsonValue v : records) {
        const QJsonObject r = v.toObject();
        const QString path = r.value(QStringLiteral("path")).toString();
        if (path == QStringLiteral("/api/v4/videos/start") &&
            r.value(QStringLiteral("json")).toObject().value(QStringLiteral("size")).toInteger() == recording.bytes)
            start = r;
        else if (path.startsWith(QStringLiteral("/storage/")) &&
                 r.value(QStringLiteral("receivedMd5")).toString() ==
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
            put = r;
        else if (path == QStringLiteral("/api/v4/videos/finish") &&
                 page.path().endsWith(
                     r.value(QStringLiteral("json")).toObject().value(QStringLiteral("id")).toString()))
            finish = r;
    }
    ASSERT_FALSE(start.isEmpty());
    ASSERT_FALSE(put.isEmpty());
    ASSERT_FALSE(finish.isEmpty());
    EXPECT_EQ(start.value(QStringLiteral("authorization")).toString(), QStringLiteral("bearer"));
    EXPECT_EQ(start.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/json"));
    // The storage address never sees the user's token or the client's service headers.
    EXPECT_EQ(put.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
    EXPECT_EQ(put.value(QStringLiteral("authorization")).toString(), QStringLiteral("none"));
    EXPECT_EQ(put.value(QStringLiteral("contentType")).toString(), QStringLiteral("video/mp4"));
    // Only the client's own service values are ruled out for these two headers. The test doesn't
    // demand that the headers be absent.
    EXPECT_NE(put.value(QStringLiteral("accept")).toString(), QStringLiteral("application/json"));
    EXPECT_FALSE(put.value(QStringLiteral("userAgent")).toString().startsWith(QStringLiteral("Lumenframe/")));
    const QJsonObject finishJson = finish.value(QStringLiteral("json")).toObject();
    EXPECT_EQ(finishJson.value(QStringLiteral("width")).toInt(), 1280);
    EXPECT_EQ(finishJson.value(QStringLiteral("height")).toInt(), 720);
    // The duration travels as a JSON number, so it is compared as a double with a tolerance of a
    // few units in the last place.
    EXPECT_DOUBLE_EQ(finishJson.value(QStringLiteral("duration")).toDouble(), recording.duration);
    EXPECT_EQ(finish.value(QStringLiteral("authorization")).toString(), QStringLiteral("bearer"));
}

TEST_F(RecordingUpload, FreeAccountGetsThePaidPlanRefusal)
{
    const RecordingRun run = upload(uploader(standIn.signInFree()), recording);
    const auto error = run.outcome.errorAs<RecordingUploadError>();
    ASSERT_TRUE(error.has_value()) << describe(run.outcome);
    EXPECT_EQ(*error, RecordingUploadError::proRequired());
    EXPECT_EQ(error->description(), QStringLiteral("Links for recordings need Cairnpost Pro"));
    // The refusal answers the start request, before the first report at 0.02, so the bar must not
    // have moved.
    EXPECT_TRUE(run.progress.empty());
}

TEST_F(RecordingUpload, SignedOutOrFailingTokenSendsNothing)
{
    const RecordingRun signedOut = upload(uploader(std::nullopt), recording);
    EXPECT_EQ(signedOut.outcome.errorAs<RecordingUploadError>(), RecordingUploadError::signInRequired());
    EXPECT_EQ(signedOut.outcome.errorAs<RecordingUploadError>()->description(),
              QStringLiteral("Sign in to Cairnpost to get a link"));

    // The provider itself fails here, unlike the signed-out case, where it yields no token. The
    // two must stay distinct: one asks the user to sign in, the other to try again.
    const RecordingRun failing =
        upload(CairnpostRecordingUploader(standIn.session(), [] { return failToGiveToken(); }), recording);
    EXPECT_EQ(failing.outcome.errorAs<RecordingUploadError>(),
              RecordingUploadError::rejected(QStringLiteral("Couldn't refresh your Cairnpost sign-in. Try again")));
    EXPECT_TRUE(signedOut.progress.empty());
    EXPECT_TRUE(failing.progress.empty());
}

TEST_F(RecordingUpload, DurationThatIsNotANumberNeverReachesTheService)
{
    const QString token = standIn.signInPro();
    // JSON has no notation for these three values, so they can't be announced faithfully. The
    // upload has to end before its start request, and it does so with invalidResponse although no
    // response was received.
    for (const double duration : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
        RecordingOutput odd = recording;
        odd.duration = duration;
        odd.bytes = recording.bytes + 7; // a size no other request announces
        const RecordingRun run = upload(uploader(token), odd);
        EXPECT_EQ(run.outcome.errorAs<RecordingUploadError>(), RecordingUploadError::invalidResponse()) << duration;
        // `since` isn't moved between the durations, so a request that slipped out in an earlier
        // round would be found as well. Records without a size read as 0 and don't match.
        for (const QJsonValue v : videoRequests(since))
            EXPECT_NE(v.toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("size")).toInteger(),
                      odd.bytes);
    }
}

TEST_F(RecordingUpload, ScriptedAnswersGiveThePartsErrors)
{
    const QString token = standIn.signInPro();
    // The table fixes which part of an answer decides. A start with 402 means a paid plan is
    // needed whatever its body says, while 403 means so only with the string code "pro-required".
    // A 401 asks for sign-in from start or finish, but from the storage it is a plain server(401).
    const struct {
        const char *name;
        // The rule for the oversized answer pads its JSON with defaultMaxResponseBytes characters.
        // Together with the braces, keys and page address the body exceeds that limit, although
        // its page would be valid.
        QJsonObject rule;
        RecordingUploadError error;
        // Also tells whether progress is expected, because the reports begin only after the start
        // answer has been accepted.
        bool fileSent;
    } cases[] = {
        {"start 402 with any body",
         {{"path", "/api/v4/videos/start"}, {"status", 402}, {"body", "pay"}},
         RecordingUploadError::proRequired(),
         false},
        {"start 403 pro-required",
         {{"path", "/api/v4/videos/start"}, {"status", 403}, {"body", QJsonObject{{"code", "pro-required"}}}},
         RecordingUploadError::proRequired(),
         false},
        {"402 before its error text",
         {{"path", "/api/v4/videos/start"}, {"status", 402}, {"body", QJsonObject{{"error", "x"}}}},
         RecordingUploadError::proRequired(),
         false},
        {"start 401",
         {{"path", "/api/v4/videos/start"}, {"status", 401}, {"body", QJsonObject{{"error", "who?"}}}},
         RecordingUploadError::signInRequired(),
         false},
        {"start 400 with text",
         {{"path", "/api/v4/videos/start"}, {"status", 400}, {"body", QJsonObject{{"error", "Bad size"}}}},
         RecordingUploadError::rejected(QStringLiteral("Bad size")),
         false},
        {"start 500 without JSON",
         {{"path", "/api/v4/videos/start"}, {"status", 500}, {"body", "boom"}},
         RecordingUploadError::server(500),
         false},
        {"start 403 with a code of the wrong type",
         {{"path", "/api/v4/videos/start"}, {"status", 403}, {"body", QJsonObject{{"code", 1}, {"error", "x"}}}},
         RecordingUploadError::server(403),
         false},
        {"start redirect",
         {{"path", "/api/v4/videos/start"}, {"status", 307}, {"body", "moved"}},
         RecordingUploadError::server(307),
         false},
        {"start without uploadUrl",
         {{"path", "/api/v4/videos/start"}, {"status", 200}, {"body", QJsonObject{{"id", "v1"}}}},
         RecordingUploadError::invalidResponse(),
         false},
        {"start with an http uploadUrl",
         {{"path", "/api/v4/videos/start"},
          {"status", 200},
          {"body", QJsonObject{{"id", "v1"}, {"uploadUrl", "http://127.0.0.1:1/storage/v1"}}}},
         RecordingUploadError::invalidResponse(),
         false},
        {"start with an id of the wrong type",
         {{"path", "/api/v4/videos/start"},
          {"status", 200},
          {"body", QJsonObject{{"id", 5}, {"uploadUrl", "https://127.0.0.1:1/storage/v1"}}}},
         RecordingUploadError::invalidResponse(),
         false},
        {"start answers junk",
         {{"path", "/api/v4/videos/start"}, {"status", 200}, {"body", "{\"id\": \"v"}},
         RecordingUploadError::invalidResponse(),
         false},
        {"start dropped mid-answer",
         {{"path", "/api/v4/videos/start"}, {"truncate", true}},
         RecordingUploadError::offline(),
         false},
        {"storage refuses",
         {{"path", "/storage/*"}, {"method", "PUT"}, {"status", 403}, {"body", "no"}},
         RecordingUploadError::server(403),
         true},
        {"storage answer cut in its body",
         {{"path", "/storage/*"}, {"method", "PUT"}, {"truncate", true}},
         RecordingUploadError::offline(),
         true},
        {"storage 401 is not special",
         {{"path", "/storage/*"}, {"method", "PUT"}, {"status", 401}},
         RecordingUploadError::server(401),
         true},
        {"finish 401",
         {{"path", "/api/v4/videos/finish"}, {"status", 401}},
         RecordingUploadError::signInRequired(),
         true},
        {"finish without page",
         {{"path", "/api/v4/videos/finish"}, {"status", 200}, {"body", QJsonObject{}}},
         RecordingUploadError::invalidResponse(),
         true},
        {"finish answer larger than any real one",
         {{"path", "/api/v4/videos/finish"},
          {"status", 200},
          {"body", QJsonObject{{"page", "https://example.test/v/1"}, {"pad", QString(defaultMaxResponseBytes, u'x')}}}},
         RecordingUploadError::invalidResponse(),
         true},
        {"finish with an http page",
         {{"path", "/api/v4/videos/finish"},
          {"status", 200},
          {"body", QJsonObject{{"page", "http://example.test/v/1"}}}},
         RecordingUploadError::invalidResponse(),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject rule = c.rule;
        // Each fault is given for one request, and it is cleared again after the upload so that
        // the next case meets only its own rule.
        rule.insert(QStringLiteral("count"), 1);
        StandIn::addFault(rule);
        // Taken anew for each case. With the fixture's `since`, a file sent in an earlier case
        // would count as sent in this one.
        const qint64 before = StandIn::lastSequence();
        const RecordingRun run = upload(uploader(token), recording);
        StandIn::clearFaults();
        EXPECT_EQ(run.outcome.errorAs<RecordingUploadError>(), c.error) << describe(run.outcome);
        bool sent = false;
        for (const QJsonValue v : videoRequests(before))
            sent |= v.toObject().value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/storage/"));
        EXPECT_EQ(sent, c.fileSent);
        // Progress is empty exactly when no file was sent. For \"storage refuses\" the start
        // succeeded, so at least the first report must be there even though the upload failed.
        EXPECT_EQ(run.progress.empty(), !c.fileSent);
        EXPECT_TRUE(QFileInfo::exists(recording.url.toLocalFile()));
    }
}

TEST_F(RecordingUpload, MissingFileFailsBeforeFinishWithoutTheOfflineMessage)
{
    // Only the address changes. The size and the other details are still those of the real
    // recording, so nothing but the absent file can end the upload.
    RecordingOutput gone = recording;
    gone.url = QUrl::fromLocalFile(folder->filePath(QStringLiteral("deleted.mp4")));
    const RecordingRun run = upload(uploader(standIn.signInPro()), gone);
    ASSERT_TRUE(run.outcome.error);
    // A missing file must not be presented as a lost connection or a service error, so none of the
    // upload's own error values may appear.
    EXPECT_FALSE(run.outcome.errorAs<RecordingUploadError>().has_value());
    for (const QJsonValue v : videoRequests(since))
        EXPECT_NE(v.toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/api/v4/videos/finish"));
}

// A save folder others can write to: another user moves the saved recording aside and puts something
// else at its name. Upload sends nothing, and says why; only the file the writer made is ever read.
class SharedSaveFolder : public RecordingUpload {
protected:
    void SetUp() override
    {
        // Runs first because it sets `since`, which storedBodies() reads.
        RecordingUpload::SetUp();
        ASSERT_TRUE(shared.isValid());
        ::chmod(QFile::encodeName(shared.path()).constData(), 0777);
        path = shared.filePath(QStringLiteral("Lumenframe Recording 2026-12-17 at 09.00.00.mp4"));
        // The tests move and delete this file, so they work on a copy. The suite's shared
        // recording has to survive for the tests that follow.
        ASSERT_TRUE(QFile::copy(recording.url.toLocalFile(), path));
        // Built from the copy at its final name, since the upload later compares the file it finds
        // with the one described here.
        saved = recordingAt(path, recording.width, recording.height, recording.duration);
        ours = md5(readFile(path));
        // The user's own private file elsewhere, of the size the attack used.
        privateFile = secrets.filePath(QStringLiteral("private.key"));
        // The pattern starts 7, 138, 18 and stays below 251. It differs from the recording in size
        // and content, so the two MD5s tell which file was sent.
        QByteArray secret(6756, '\0');
        for (int i = 0; i < secret.size(); ++i)
            secret[i] = char((i * 131 + 7) % 251);
        writeFile(privateFile, secret);
        ::chmod(QFile::encodeName(privateFile).constData(), 0600);
        theirs = md5(secret);
    }

    static QByteArray readFile(const QString &file)
    {
        QFile f(file);
        // A file that can't be opened reads as empty, so a caller sees a wrong MD5 or size and not
        // an error at this point.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // A failed assertion leaves only this helper and marks the test as failed; the caller
        // carries on. The data is flushed when `f` is destroyed at the end, so callers can stat or
        // read the file right after the call.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QString md5(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
    // The MD5s of the bodies the storage received since the test began.
    QStringList storedBodies() const
    {
        QStringList found;
        for (const QJsonValue v : videoRequests(since))
            if (v.toObject().value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/storage/")))
                found << v.toObject().value(QStringLiteral("receivedMd5")).toString();
        return found;
    }

    // What the other user does: the recording moved aside, `replacement` put at its name.
    void takeOverName(const std::function<void()> &replacement)
    {
        // Renaming within one folder keeps the inode, so aside.mp4 is still the very file the
        // recording was built from. `replacement` then finds the name free, which link() and
        // symlink() require.
        ASSERT_EQ(::rename(QFile::encodeName(path).constData(),
                           QFile::encodeName(shared.filePath(QStringLiteral("aside.mp4"))).constData()),
                  0);
        replacement();
    }

    QTemporaryDir shared;
    // A folder apart from the shared one. The hard link case needs both on one file system, since
    // link() can't cross from one to another.
    QTemporaryDir secrets;
    QString path;
    QString privateFile;
    RecordingOutput saved;
    QString ours;
    QString theirs;
};

TEST_F(SharedSaveFolder, SomethingElseAtTheRecordingsNameIsNeverSent)
{
    const QByteArray target = QFile::encodeName(path);
    const auto link = [](const QString &to, const QString &at, bool hard) {
        const QByteArray from = QFile::encodeName(to);
        const QByteArray name = QFile::encodeName(at);
        // The existing file comes first and the new name second, for both calls. The assertion
        // requires a lambda without a return value.
        ASSERT_EQ(hard ? ::link(from.constData(), name.constData()) : ::symlink(from.constData(), name.constData()), 0);
    };
    // Three ways of occupying the name. The copy has the same bytes and size as the recording and
    // differs only in being another file, so a check of content or length alone wouldn't refuse
    // it.
    const struct {
        const char *name;
        std::function<void()> put;
    } cases[] = {
        {"a link to a private file", [&] { link(privateFile, path, false); }},
        {"a hard link to a private file", [&] { link(privateFile, path, true); }},
        {"a copy of the recording, another file",
         [&] { writeFile(path, readFile(shared.filePath(QStringLiteral("aside.mp4")))); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(target.constData());
        // QFile::copy doesn't overwrite, so the name had to be unlinked first. After a link case
        // that removes the link and leaves the private file in place.
        ASSERT_TRUE(QFile::copy(recording.url.toLocalFile(), path));
        // The new copy is a new file, and `saved` must describe it. Kept from the last round, it
        // would make the upload refuse for the wrong reason.
        saved = recordingAt(path, recording.width, recording.height, recording.duration);
        ::unlink(QFile::encodeName(shared.filePath(QStringLiteral("aside.mp4"))).constData());
        takeOverName(c.put);
        // Moved forward for each case, so that the log must be empty from here on, start request
        // included.
        since = StandIn::lastSequence();

        const RecordingRun run = upload(uploader(standIn.signInPro()), saved);
        ASSERT_TRUE(run.outcome.error);
        EXPECT_EQ(describe(run.outcome),
                  "The recording's file was moved or replaced since it was saved. Nothing was sent");
        // The service never heard of it, and no byte went anywhere.
        EXPECT_TRUE(videoRequests(since).isEmpty()) << QJsonDocument(videoRequests(since)).toJson().toStdString();
        EXPECT_TRUE(run.progress.empty());
    }
}

// The recording deleted, and a file of the same size made in its folder until the file system hands
// out the recording's inode number again (ext4 does so at once), then renamed to the recording's name:
// device, inode, name and size all match, yet it is not the file the writer made.
TEST_F(SharedSaveFolder, AFileMadeAtTheRecordingsFreedInodeIsNeverSent)
{
    const QByteArray target = QFile::encodeName(path);
    // Read before the unlink, because the device, inode and size can't be looked up by name
    // afterwards.
    struct stat before {};
    ASSERT_EQ(::stat(target.constData(), &before), 0);
    ASSERT_EQ(::unlink(target.constData()), 0);
    // Exactly as long as the recording, so that the size can't be what gives the file away.
    QByteArray forged(qsizetype(before.st_size), '\0');
    for (qsizetype i = 0; i < forged.size(); ++i)
        forged[i] = char((i * 131 + 7) % 251);
    // Files that got another number stay until the end, so that each try draws a new one.
    QStringList misses;
    bool reused = false;
    // The limit ends the search on a file system that doesn't hand the number out again. The test
    // then fails at the assertion below and doesn't loop forever.
    for (int attempt = 0; attempt < 2000 && !reused; ++attempt) {
        const QString made = shared.filePath(QStringLiteral("made-%1").arg(attempt));
        writeFile(made, forged);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
        // Inode numbers are unique only within one device, so both have to match.
        reused = st.st_dev == before.st_dev && st.st_ino == before.st_ino;
        // A rename keeps the inode, while copying the file to the recording's name would draw
        // another number.
        if (reused)
            ASSERT_EQ(::rename(QFile::encodeName(made).constData(), target.constData()), 0);
        else
            misses << made;
    }
    ASSERT_TRUE(reused) << "the file system never gave the inode number out again";
    struct stat now {};
    ASSERT_EQ(::stat(target.constData(), &now), 0);
    // Confirms the setup before the upload: if the sizes differed, a refusal would prove nothing
    // about reused inodes.
    ASSERT_EQ(qint64(now.st_size), saved.bytes);
    since = StandIn::lastSequence();

    const RecordingRun run = upload(uploader(standIn.signInPro()), saved);
    ASSERT_TRUE(run.outcome.error);
    EXPECT_EQ(describe(run.outcome), "The recording's file was moved or replaced since it was saved. Nothing was sent");
    EXPECT_TRUE(videoRequests(since).isEmpty()) << QJsonDocument(videoRequests(since)).toJson().toStdString();
    EXPECT_TRUE(run.progress.empty());
    // Takes the files out once the result is known. If an assertion ended the test earlier, the
    // temporary folder's own removal deals with them.
    for (const QString &miss : misses)
        QFile::remove(miss);
}

// The name taken over after the service was told of the upload and before the file is sent: what is
// sent is still the recording the writer made, never the file the name now leads to.
TEST_F(SharedSaveFolder, ANameTakenOverMidwaySendsTheRecordingItself)
{
    // Lets the takeover happen once. A second one would rename the link over aside.mp4 and so
    // destroy the recording.
    bool attacked = false;
    const RecordingRun run = [&] {
        RecordingRun r;
        // The first progress report serves as the hook: it comes after the start request was
        // accepted and before the file has been transferred.
        r.outcome = runTask(uploader(standIn.signInPro()).upload(saved, [&](double f) {
            r.progress.push_back(f);
            if (attacked) return;
            attacked = true;
            takeOverName([&] {
                ASSERT_EQ(::symlink(QFile::encodeName(privateFile).constData(), QFile::encodeName(path).constData()),
                          0);
            });
        }));
        return r;
    }();
    ASSERT_TRUE(attacked);
    ASSERT_TRUE(run.outcome.value.has_value()) << describe(run.outcome);
    // By the time of the transfer the name leads to the private file. One stored body with the
    // recording's MD5 therefore shows that the file wasn't opened anew by its name, and that
    // nothing else was sent.
    EXPECT_EQ(storedBodies(), QStringList{ours});
    EXPECT_FALSE(storedBodies().contains(theirs));
}

TEST(RecordingUploadError, MessagesAreTheUserFacingTexts)
{
    // The texts are written out in full so that a change of wording shows up here. server() puts
    // its number into the message, as 403 becomes \"HTTP 403\".
    const struct {
        RecordingUploadError error;
        const char *message;
    } cases[] = {
        {RecordingUploadError::rejected(QStringLiteral("Bad size")), "Bad size"},
        {RecordingUploadError::server(403), "Cairnpost had a problem (HTTP 403). Try again"},
        {RecordingUploadError::signInRequired(), "Sign in to Cairnpost to get a link"},
        {RecordingUploadError::proRequired(), "Links for recordings need Cairnpost Pro"},
        {RecordingUploadError::offline(), "You're offline. The recording is saved"},
        {RecordingUploadError::invalidResponse(), "Cairnpost sent an unexpected response"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.message));
        // what() has to give the same text as description(), for code that sees the error only as
        // a std::exception.
        EXPECT_STREQ(c.error.what(), c.message);
    }
}

TEST_F(RecordingUpload, UploadOutlivesTheUploaderThatStartedIt)
{
    auto uploader = std::make_unique<CairnpostRecordingUploader>(standIn.session(), tokenProvider(standIn.signInPro()));
    // The empty function stands for a caller that doesn't want progress, which the upload has to
    // accept.
    QCoro::Task<QUrl> task = uploader->upload(recording, {});
    // Destroyed before the task is waited for, so the running upload must hold its own copies of
    // what it needs, such as the token provider, and not reach back into the uploader.
    uploader.reset();
    const Outcome<QUrl> outcome = runTask(std::move(task));
    ASSERT_TRUE(outcome.value.has_value()) << describe(outcome);
    EXPECT_EQ(outcome.value->scheme(), QStringLiteral("https"));
}

TEST_F(RecordingUpload, TheBarMovesWhileTheFileIsSent)
{
    const RecordingRun run = upload(uploader(standIn.signInPro()), recording);
    ASSERT_TRUE(run.outcome.value.has_value()) << describe(run.outcome);
    // Counts reports strictly between the accepted start at 0.02 and the whole file at 0.97. The
    // small margin keeps a rounded 0.97 from passing as one from the middle.
    const auto during =
        std::count_if(run.progress.begin(), run.progress.end(), [](double f) { return f > 0.02 && f < 0.97 - 1e-9; });
    // How often the network layer reports depends on how fast loopback drains; one report between the
    // start and the end already shows the bar follows the file.
    EXPECT_GE(during, 1) << "the bar sat still while " << recording.bytes << " bytes were sent";
    // The whole file sent is the file's share of the bar, before the finish request completes it.
    ASSERT_GE(run.progress.size(), 2u);
    // The last report is the finish at 1.0, so the one before it marks the end of the file. With
    // fewer than two reports the unsigned index would wrap, hence the assertion above.
    EXPECT_NEAR(run.progress[run.progress.size() - 2], 0.97, 1e-9);
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
}

TEST_F(RecordingUpload, ASlowStorageAnswerEndsOfflineWithinTheFloorsWindow)
{
    // Each answer keeps a byte moving far more often than the transfer's inactivity timeout.
    enum class Way { dripHead, dripBody };
    const struct {
        const char *name;
        Way way;
    } cases[] = {
        {"the head drips", Way::dripHead},
        {"the body drips", Way::dripBody},
    };
    const QString token = standIn.signInPro();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeService storage;
        QElapsedTimer sinceTheFileArrived;
        qsizetype received = 0;
        storage.on("PUT", "/storage/v-slow", [&](const FakeRequest &request, const FakeResponder &r) {
            // Starts when the complete request has arrived, so the time taken to send the file
            // doesn't count towards the limit checked below.
            sinceTheFileArrived.start();
            received = request.body.size();
            // The length of 600 matches the body dripped in the second case. In the first, the
            // padding header alone is 600 bytes, so either answer would need about 60 seconds at a
            // byte every 100 ms.
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 600\r\n";
            switch (c.way) {
            case Way::dripHead:
                return r.drip(head + "X-Padding: " + QByteArray(600, 'p') + "\r\n\r\n", 100);
            case Way::dripBody:
                // The whole head goes out at once, so the client already has a 200 while the
                // announced body is still arriving. The upload must fail all the same.
                r.write(head + "\r\n");
                return r.drip(QByteArray(600, 'x'), 100);
            }
        });
        storeAt(storage, QStringLiteral("v-slow"));
        const qint64 before = StandIn::lastSequence();
        // A floor of 1024 bytes over one second, against the ten bytes a second that the answer
        // delivers. The short window also keeps the test quick.
        const CairnpostRecordingUploader slow(standIn.session(), tokenProvider(token), TransferFloor{1024, 1s});
        const RecordingRun run = upload(slow, recording);
        StandIn::clearFaults();
        EXPECT_EQ(run.outcome.errorAs<RecordingUploadError>(), RecordingUploadError::offline())
            << describe(run.outcome);
        // Stays invalid if the storage was never contacted, in which case elapsed() below would
        // have no meaning.
        ASSERT_TRUE(sinceTheFileArrived.isValid());
        // The file had arrived completely, so the failure comes from the slow answer and not from
        // a transfer cut short.
        EXPECT_EQ(received, recording.bytes);
        // A window and a quarter, with room for a loaded machine; a byte every 100 ms would take a minute.
        EXPECT_LT(sinceTheFileArrived.elapsed(), 10'000);
        bool finished = false;
        for (const QJsonValue v : videoRequests(before))
            finished |=
                v.toObject().value(QStringLiteral("path")).toString() == QStringLiteral("/api/v4/videos/finish");
        EXPECT_FALSE(finished);
        EXPECT_TRUE(QFileInfo::exists(recording.url.toLocalFile()));
    }
}

TEST_F(RecordingUpload, AStorageAnswerInEndlessChunksCompletesTheTransferWithItsStatus)
{
    // Its status is all the transfer needs: the chunk framing after it, whose digits never end, is not
    // read into memory until the floor would end it.
    FakeService storage;
    storage.on("PUT", "/storage/v-endless", [](const FakeRequest &, const FakeResponder &r) {
        // A chunk opens with its size in hex digits, ended by a line break. The flood sends only
        // the digit 7, so the size line doesn't end and no chunk begins.
        r.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        r.flood(QByteArray(64 * 1024, '7'), 5);
    });
    storeAt(storage, QStringLiteral("v-endless"));
    // The file went to another server under an invented id, so the finish answer is scripted too.
    // Reaching its page shows that the transfer was taken as complete.
    StandIn::addFault({{"path", "/api/v4/videos/finish"},
                       {"status", 200},
                       {"body", QJsonObject{{"page", "https://example.test/v/endless"}}},
                       {"count", 1}});
    const CairnpostRecordingUploader endless(standIn.session(), tokenProvider(standIn.signInPro()),
                                             TransferFloor{1024, 1s});
    const RecordingRun run = upload(endless, recording);
    ASSERT_TRUE(run.outcome.value.has_value()) << describe(run.outcome);
    EXPECT_EQ(*run.outcome.value, QUrl(QStringLiteral("https://example.test/v/endless")));
    ASSERT_EQ(storage.requests().size(), 1);
    // The full length is checked so that an early status can't hide a body that was only partly
    // sent.
    EXPECT_EQ(storage.requests()[0].body.size(), recording.bytes);
}

// A storage host that reads the file at about 300 KiB a second, for well over one of the floor's
// windows: with the floor the application uses, the upload completes. (A floor set far too high would
// end it, and the tests that set their own floor or finish within a window would never notice.)
TEST_F(RecordingUpload, AStorageReadingSlowlyForMinutesCompletesAtTheDefaultFloor)
{
    // In bytes a second: 307,200. The 18 MiB file is 18,874,368 bytes and takes about 61 seconds
    // at that rate, or about 48 if 4 MiB of it disappear into buffers at once.
    constexpr qint64 readRate = 300 * 1024;
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("Lumenframe Recording 2026-12-17 at 11.00.00.mp4"));
    {
        // What the socket buffers can take at once (the sender's grows to 4 MiB), and then well over a
        // window's worth at the storage's speed.
        QByteArray bytes(18 * 1024 * 1024, '\0');
        // The index is a qsizetype because the product goes far beyond 32 bits, to about 149
        // thousand million. The bytes begin 0, 221, 187, and the upload doesn't need them to be a
        // playable video.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Built after the inner block has closed the file, so the size it records includes everything
    // written.
    const RecordingOutput slowFile = recordingAt(path, 1280, 720, 2.0);

    FakeService storage;
    storage.setReadRate(readRate);
    QElapsedTimer sending;
    // Answers as soon as the handler is called, so the time the test takes comes from the limited
    // reading and not from a delayed answer.
    storage.on("PUT", "/storage/v-slow-read", [&](const FakeRequest &, const FakeResponder &r) { r.respond(200, ""); });
    storeAt(storage, QStringLiteral("v-slow-read"));
    StandIn::addFault({{"path", "/api/v4/videos/finish"},
                       {"status", 200},
                       {"body", QJsonObject{{"page", "https://example.test/v/slow-read"}}},
                       {"count", 1}});
    // Started before the upload, so the measured time also includes the start and finish requests,
    // which are short beside the transfer.
    sending.start();
    const RecordingRun run = upload(uploader(standIn.signInPro()), slowFile);
    const qint64 elapsed = sending.elapsed();
    ASSERT_TRUE(run.outcome.value.has_value()) << describe(run.outcome) << " after " << elapsed << " ms";
    EXPECT_EQ(*run.outcome.value, QUrl(QStringLiteral("https://example.test/v/slow-read")));
    ASSERT_EQ(storage.requests().size(), 1);
    EXPECT_EQ(storage.requests()[0].body.size(), slowFile.bytes);
    // Otherwise the transfer never outlasted a window, and the floor was never put to the test.
    EXPECT_GT(elapsed, CairnpostRecordingUploader::defaultTransferFloor.window.count() + 2000);
}

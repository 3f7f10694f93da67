// The recording upload client as its session sees it: all three requests go through the session it
// was given, and the file's transfer carries its content type and nothing of the service's.
#include "upload/CairnpostRecordingUploader.h"

#include "Await.h"
#include "RecordingFile.h"
#include "ScriptedSession.h"
#include "TokenProviders.h"
#include "network/Cairnpost.h"
#include "network/HTTP.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// The scripted service hands out both addresses, and the tests compare them whole, so the storage
// address must come back with its query string intact.
const QUrl storage(QStringLiteral("https://storage.example.test/up/v1?signature=abc"));
const QUrl page(QStringLiteral("https://cairnpost.example.test/v/v1"));

// Googletest builds a new fixture for each test, so the folder, the session's request log and the
// progress list start empty. A test calls script() first and then upload(), because the session
// answers from whatever script holds at that moment.
class RecordingSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile file(folder.filePath(QStringLiteral("Lumenframe Recording.mp4")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 300 * 1024 zero bytes and four letters make 307,204 bytes. The tail differs from the
        // rest, so a body cut short or padded at the end can't equal it.
        bytes = QByteArray(300 * 1024, '\0') + "moov";
        file.write(bytes);
        file.close();
        // This comes after close(), which flushes the file, so that the recording describes the
        // complete content on disk.
        recording = recordingAt(file.fileName(), 1280, 720, 12.5);
    }

    // Answers start and finish as the service does, and the PUT with `put`.
    void script(ScriptedAnswer put)
    {
        // `put` is captured by value because the session keeps the lambda after script() has
        // returned. A request to any address other than start or finish also gets `put`, so the
        // tests have to check the transfer's address themselves.
        session.script = [put](const ScriptedRequest &request) {
            if (request.url == Cairnpost::videoStartURL())
                return ScriptedAnswer::json(200,
                                            QJsonDocument(QJsonObject{{"id", "v1"}, {"uploadUrl", storage.toString()}})
                                                .toJson(QJsonDocument::Compact));
            if (request.url == Cairnpost::videoFinishURL())
                return ScriptedAnswer::json(
                    200, QJsonDocument(QJsonObject{{"page", page.toString()}}).toJson(QJsonDocument::Compact));
            return put;
        };
    }

    Outcome<QUrl> upload()
    {
        const CairnpostRecordingUploader uploader(&session, tokenProvider(QStringLiteral("tok")));
        // Reports are appended to the fixture's list, so a test that uploads more than once finds
        // the reports of all its uploads there.
        return runTask(uploader.upload(recording, [this](double f) { progress.push_back(f); }));
    }

    QTemporaryDir folder;
    QByteArray bytes;
    RecordingOutput recording;
    ScriptedSession session;
    std::vector<double> progress;
};

} // namespace

TEST_F(RecordingSession, SendsStartFileAndFinishThroughItsSession)
{
    script(ScriptedAnswer::json(200, {}));
    const Outcome<QUrl> outcome = upload();
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(*outcome.value, page);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // An assertion that stops the test, since the three lines below index into the list.
    ASSERT_EQ(session.requests.size(), 3);
    const ScriptedRequest &start = session.requests[0];
    const ScriptedRequest &put = session.requests[1];
    const ScriptedRequest &finish = session.requests[2];
    EXPECT_EQ(start.method, "POST");
    EXPECT_EQ(start.url, Cairnpost::videoStartURL());
    EXPECT_EQ(start.header("Authorization"), "Bearer tok");
    // toInteger() gives 0 for a missing or non-numeric size, which can't equal 307,204, so an
    // absent field fails here too.
    EXPECT_EQ(QJsonDocument::fromJson(start.body).object().value(QStringLiteral("size")).toInteger(), bytes.size());

    // The file goes to the storage address with its content type, and nothing of the service's: no
    // Accept, no User-Agent of ours, no token.
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.url, storage);
    const QList<QPair<QByteArray, QByteArray>> onlyItsType{{"Content-Type", "video/mp4"}};
    // The whole list is compared, so one additional header of any name fails the test without
    // having to be foreseen here.
    EXPECT_EQ(put.headers, onlyItsType);
    EXPECT_EQ(put.body, bytes);

    EXPECT_EQ(finish.method, "POST");
    EXPECT_EQ(finish.url, Cairnpost::videoFinishURL());
    EXPECT_EQ(finish.header("Authorization"), "Bearer tok");
    EXPECT_EQ(QJsonDocument::fromJson(finish.body).object().value(QStringLiteral("id")).toString(),
              QStringLiteral("v1"));
}

TEST_F(RecordingSession, TheTransfersFailuresAreTheSessionsAndKeepTheFile)
{
    const struct {
        const char *name;
        ScriptedAnswer put;
        std::optional<RecordingUploadError> error; // none: the transport's own error, unchanged
    } cases[] = {
        {"connection lost mid-answer", ScriptedAnswer::failing(QNetworkReply::RemoteHostClosedError),
         RecordingUploadError::offline()},
        {"no connection", ScriptedAnswer::failing(QNetworkReply::ConnectionRefusedError),
         RecordingUploadError::offline()},
        {"timed out", ScriptedAnswer::failing(QNetworkReply::TimeoutError), RecordingUploadError::offline()},
        {"refused", ScriptedAnswer::json(403, "no"), RecordingUploadError::server(403)},
        {"cancelled", ScriptedAnswer::failing(QNetworkReply::OperationCanceledError), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one session. Without this, the second case would count four requests
        // instead of its own start and PUT.
        session.requests.clear();
        script(c.put);
        const Outcome<QUrl> outcome = upload();
        ASSERT_TRUE(outcome.error);
        // Both sides are optionals. For the cancelled case an empty one must match an empty one,
        // meaning that the error must not have been turned into a RecordingUploadError.
        EXPECT_EQ(outcome.errorAs<RecordingUploadError>(), c.error);
        if (!c.error) EXPECT_TRUE(outcome.errorAs<TransportError>().has_value());
        ASSERT_EQ(session.requests.size(), 2) << "no finish after a failed transfer";
        EXPECT_EQ(session.requests[1].method, "PUT");
        QFile file(recording.url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing the content and not just the file's existence also catches a recording emptied
        // or rewritten by the failed upload.
        EXPECT_EQ(file.readAll(), bytes);
    }
}

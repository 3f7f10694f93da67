// The image upload client against the Cairnpost stand-in over HTTPS.
#include "PayloadThreads.h"
#include "upload/CairnpostUploader.h"

#include "Await.h"
#include "ImageFixtures.h"
#include "StandIn.h"
#include "TokenProviders.h"
#include "network/Cairnpost.h"
#include "network/Crypto.h"
#include "network/HTTP.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <iostream>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// One instance is shared by all tests and deliberately never deleted, so uploads can keep
// referring to it and nothing has to be shut down in a certain order at exit.
UploadPayloads &preparing()
{
    static auto *threads = new PayloadThreads(QStringLiteral("test upload preparation"), 2);
    return *threads;
}

AccessTokenProvider signedOut() { return tokenProvider(std::nullopt); }

AccessTokenProvider signedInWith(QString token) { return tokenProvider(std::move(token)); }

// A type that only an injected wait throws, so a test can tell an error passed through untouched
// from one turned into an UploadError.
struct CancelledWait : std::exception {};

// A small capture whose bytes no other test sends, so the request record can be searched for it.
QByteArray uniquePng(int width = 320, int height = 200)
{
    // The random seed changes the noise and with it the MD5, which is what the searches below go
    // by. The default seed would give the same file each time.
    return pngBytes(photoLike(width, height, QRandomGenerator::global()->generate()));
}

// `outcome` holds either the result or the error, and `progress` the reported fractions in the
// order they arrived.
struct UploadRun {
    Outcome<UploadResult> outcome;
    std::vector<double> progress;
};

UploadRun upload(const CairnpostUploader &uploader, const QByteArray &png)
{
    UploadRun run;
    // The callback writes into `run` by reference. That holds because runTask returns only once
    // the task has ended, before `run` leaves this function.
    run.outcome = runTask(uploader.upload(png, QStringLiteral("Lumenframe 2026-12-16 at 10.00.00.png"),
                                          [&run](double f) { run.progress.push_back(f); }));
    return run;
}

// Requests of this test's file: get-token carries its MD5 as a value, upload as the file's MD5.
QJsonArray requestsFor(const QString &md5, qint64 since)
{
    QJsonArray mine;
    for (const QJsonValue value : StandIn::requestsSince(since)) {
        const QJsonObject record = value.toObject();
        for (const QJsonValue part : record.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject p = part.toObject();
            if (p.value(QStringLiteral("value")).toString() == md5 ||
                p.value(QStringLiteral("md5")).toString() == md5) {
                mine.append(record);
                // One matching part is enough; going on could add the same request twice and spoil
                // the counts.
                break;
            }
        }
    }
    return mine;
}

int countPath(const QJsonArray &records, const char *path)
{
    int n = 0;
    for (const QJsonValue r : records)
        n += r.toObject().value(QStringLiteral("path")).toString() == QLatin1String(path);
    return n;
}

// Steps must strictly grow, so a repeated value fails as well as a falling one. An empty list has
// to stop the helper first, since front() and back() need an element; ASSERT leaves only this
// helper, and the calling test goes on.
void expectMonotonicEndingAtOne(const std::vector<double> &progress)
{
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.front(), 0.02);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i], progress[i - 1]) << "at " << i;
}

class ImageUpload : public ::testing::Test {
protected:
    void SetUp() override { since = StandIn::lastSequence(); }
    void TearDown() override { StandIn::clearFaults(); }

    // Tests replace `sleep` to avoid real waiting and `boundary` to act at a precise moment inside
    // an upload. Session, size limit and preparation threads are the same for each uploader made
    // here.
    CairnpostUploader uploader(AccessTokenProvider token, CairnpostUploader::Sleep sleep = {},
                               CairnpostUploader::MakeBoundary boundary = {})
    {
        return CairnpostUploader(standIn.session(), std::move(token), Cairnpost::maxUploadBytes, preparing(), std::move(sleep),
                                 std::move(boundary));
    }

    StandIn standIn;
    qint64 since = 0;
};

} // namespace

TEST_F(ImageUpload, AnonymousUploadReturnsAnHttpsLinkServingTheSameBytes)
{
    const QByteArray png = uniquePng();
    const UploadRun run = upload(uploader(signedOut()), png);
    ASSERT_TRUE(run.outcome.value.has_value()) << run.outcome.errorAs<UploadError>()->description().toStdString();
    const UploadResult &result = *run.outcome.value;
    EXPECT_EQ(result.url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(result.markdown, QStringLiteral("![Screenshot](") + result.url.toString() + u')');
    EXPECT_FALSE(result.note.has_value());
    // A capture below the limit has to arrive byte for byte, without being encoded again.
    EXPECT_EQ(standIn.fetch(result.url), png);
    expectMonotonicEndingAtOne(run.progress);
    EXPECT_DOUBLE_EQ(run.progress.at(1), 0.06);

    const QJsonArray mine = requestsFor(Digest::md5Hex(png), since);
    // An upload without a retry is two requests, first get-token and then upload. The code below
    // relies on that order when it takes mine.at(1) as the one with the file.
    ASSERT_EQ(mine.size(), 2);
    for (const QJsonValue r : mine) {
        const QJsonObject record = r.toObject();
        EXPECT_EQ(record.value(QStringLiteral("authorization")).toString(), QStringLiteral("none"));
        EXPECT_EQ(record.value(QStringLiteral("accept")).toString(), QStringLiteral("application/json"));
        EXPECT_TRUE(record.value(QStringLiteral("userAgent")).toString().startsWith(QStringLiteral("Lumenframe/")));
        EXPECT_TRUE(record.value(QStringLiteral("contentType"))
                        .toString()
                        .startsWith(QStringLiteral("multipart/form-data; boundary=----LumenframeFormBoundary")));
    }
    QJsonObject filePart;
    for (const QJsonValue part : mine.at(1).toObject().value(QStringLiteral("parts")).toArray())
        if (part.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("image"))
            filePart = part.toObject();
    // The file goes out under a neutral name; the capture's own name, with its date and time, was
    // given to upload() but is not what the service receives here.
    EXPECT_EQ(filePart.value(QStringLiteral("filename")).toString(), QStringLiteral("image.png"));
    EXPECT_EQ(filePart.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/png"));
}

TEST_F(ImageUpload, SignedInUploadCarriesTheBearerTokenAndServesTheSameBytes)
{
    const QByteArray png = uniquePng();
    const UploadRun run = upload(uploader(signedInWith(standIn.signInPro())), png);
    ASSERT_TRUE(run.outcome.value.has_value());
    EXPECT_EQ(run.outcome.value->url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(standIn.fetch(run.outcome.value->url), png);
    const QJsonArray mine = requestsFor(Digest::md5Hex(png), since);
    ASSERT_EQ(mine.size(), 2);
    // The record holds the kind of authorization and not the token. Both requests have to carry
    // it, the one for the upload token as well as the upload.
    for (const QJsonValue r : mine)
        EXPECT_EQ(r.toObject().value(QStringLiteral("authorization")).toString(), QStringLiteral("bearer"));
}

TEST_F(ImageUpload, TwelveMegabyteCaptureIsSentAsJpegUnderTheLimit)
{
    QByteArray png = pngBytes(photoLike(3200, 2000, QRandomGenerator::global()->generate()));
    // How far the noise compresses is not fixed, so a PNG that comes out below 12 MB is replaced
    // by one padded to exactly that size. What matters to the uploader's limit is the file's size,
    // not its pixels.
    if (png.size() < 12'000'000)
        png = pngOfSize(photoLike(3200, 2000, QRandomGenerator::global()->generate()), 12'000'000);
    ASSERT_GE(png.size(), 12'000'000);
    const UploadRun run = upload(uploader(signedOut()), png);
    ASSERT_TRUE(run.outcome.value.has_value());
    EXPECT_EQ(run.outcome.value->note, QStringLiteral("Sent as JPEG to fit the 10 MB limit"));
    const std::optional<QByteArray> served = standIn.fetch(run.outcome.value->url);
    ASSERT_TRUE(served.has_value());
    EXPECT_LE(served->size(), Cairnpost::maxUploadBytes);
    // These three bytes open every JPEG file.
    EXPECT_TRUE(served->startsWith("\xFF\xD8\xFF"));
    // The picture keeps its full dimensions, so the size was reached by compression and not by
    // scaling down.
    EXPECT_EQ(QImage::fromData(*served, "JPEG").size(), QSize(3200, 2000));
    expectMonotonicEndingAtOne(run.progress);
    // The requests carry the MD5 of the file actually sent, which is the JPEG. Searching by the
    // PNG's MD5 would find nothing.
    const QJsonArray mine = requestsFor(Digest::md5Hex(*served), since);
    ASSERT_EQ(mine.size(), 2);
    // Without this flag the loop would pass silently if no part were named "image".
    bool fileSeen = false;
    for (const QJsonValue part : mine.at(1).toObject().value(QStringLiteral("parts")).toArray()) {
        const QJsonObject p = part.toObject();
        if (p.value(QStringLiteral("name")).toString() != QStringLiteral("image")) continue;
        fileSeen = true;
        EXPECT_EQ(p.value(QStringLiteral("filename")).toString(), QStringLiteral("image.jpg"));
        EXPECT_EQ(p.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/jpeg"));
    }
    EXPECT_TRUE(fileSeen);
}

TEST_F(ImageUpload, ExpiredUploadTokenIsRetriedOnceWithTheSameMd5)
{
    // The boundary of the first upload request is made after its token was handed out: expiring
    // every token at that moment makes the service answer "Invalid Token" to that request.
    int boundaries = 0;
    // The uploader asks for a boundary once per request, so the count tells where it stands: 1 is
    // get-token, 2 the first upload, 3 and 4 the same pair again for the retry.
    const auto boundary = [&boundaries] {
        if (++boundaries == 2) StandIn::control("POST", QStringLiteral("/expire-upload-tokens"));
        return MultipartForm::makeBoundary();
    };
    const QByteArray png = uniquePng();
    const UploadRun run = upload(uploader(signedOut(), {}, boundary), png);
    ASSERT_TRUE(run.outcome.value.has_value()) << run.outcome.errorAs<UploadError>()->description().toStdString();
    EXPECT_EQ(standIn.fetch(run.outcome.value->url), png);
    // Two attempts of two requests each. A third attempt would make it 6.
    EXPECT_EQ(boundaries, 4);

    const QJsonArray mine = requestsFor(Digest::md5Hex(png), since);
    EXPECT_EQ(countPath(mine, "/api/v2/get-token/"), 2);
    EXPECT_EQ(countPath(mine, "/api/v2/upload/"), 2);
    // The bar does not run back for the retry.
    expectMonotonicEndingAtOne(run.progress);
}

TEST_F(ImageUpload, SecondInvalidTokenFailsTheUpload)
{
    // The rule applies twice, so it refuses both the first upload and its retry. The refusal comes
    // with status 200, as an error text inside an ordinary answer.
    StandIn::addFault(QJsonObject{
        {"path", "/api/v2/upload/"}, {"status", 200}, {"body", QJsonObject{{"error", "Invalid Token"}}}, {"count", 2}});
    const QByteArray png = uniquePng();
    const UploadRun run = upload(uploader(signedOut()), png);
    EXPECT_EQ(run.outcome.errorAs<UploadError>(), UploadError::rejected(QStringLiteral("Invalid Token")));
    // One token for each attempt and none after the second refusal, which shows that the retry
    // does not repeat itself.
    EXPECT_EQ(countPath(requestsFor(Digest::md5Hex(png), since), "/api/v2/get-token/"), 2);
}

TEST_F(ImageUpload, ScriptedAnswersGiveThePartsErrors)
{
    const QJsonObject invalidToken{{"error", "Invalid Token"}};
    // Each case scripts one answer to one of the two requests, and the other request is answered
    // normally. An error text wins over a token and over a failure status, so 413 with "File too
    // big" is a rejection. A failure status without a usable error text gives server(status), and
    // 307 counts as one because redirects are not followed. A successful status with a body that
    // is not understood, too large or without an https link gives invalidResponse.
    const struct {
        const char *name;
        const char *path;
        // The path and the count are left out here, because the loop adds them to a copy of the
        // rule.
        QJsonObject rule;
        std::optional<UploadError> error; // nothing: success with the link below
        const char *link;
    } cases[] = {
        {"token refused before token",
         "/api/v2/get-token/",
         {{"status", 200}, {"body", QJsonObject{{"error", "Nope"}, {"token", "t"}}}},
         UploadError::rejected(QStringLiteral("Nope")),
         nullptr},
        {"get-token's Invalid Token is not retried",
         "/api/v2/get-token/",
         {{"status", 200}, {"body", invalidToken}},
         UploadError::rejected(QStringLiteral("Invalid Token")),
         nullptr},
        {"empty token",
         "/api/v2/get-token/",
         {{"status", 200}, {"body", QJsonObject{{"token", ""}}}},
         UploadError::invalidResponse(),
         nullptr},
        {"token of the wrong type",
         "/api/v2/get-token/",
         {{"status", 200}, {"body", QJsonObject{{"token", 5}}}},
         UploadError::invalidResponse(),
         nullptr},
        {"wait of the wrong type",
         "/api/v2/get-token/",
         {{"status", 200}, {"body", QJsonObject{{"token", "t"}, {"token_valid_after_seconds", "2"}}}},
         UploadError::invalidResponse(),
         nullptr},
        {"JSON that is not an object",
         "/api/v2/get-token/",
         {{"status", 200}, {"body", QJsonArray{1, 2}}},
         UploadError::invalidResponse(),
         nullptr},
        {"redirect is not followed",
         "/api/v2/get-token/",
         {{"status", 307}, {"body", "moved"}},
         UploadError::server(307),
         nullptr},
        {"page only",
         "/api/v2/upload/",
         {{"status", 200}, {"body", QJsonObject{{"page", "https://example.test/p/1"}}}},
         std::nullopt,
         "https://example.test/p/1"},
        {"null image falls back to page",
         "/api/v2/upload/",
         {{"status", 200}, {"body", QJsonObject{{"image", QJsonValue::Null}, {"page", "https://example.test/p/2"}}}},
         std::nullopt,
         "https://example.test/p/2"},
        {"empty image beats page",
         "/api/v2/upload/",
         {{"status", 200}, {"body", QJsonObject{{"image", ""}, {"page", "https://example.test/p/1"}}}},
         UploadError::invalidResponse(),
         nullptr},
        {"http link",
         "/api/v2/upload/",
         {{"status", 200}, {"body", QJsonObject{{"image", "http://example.test/i/1.png"}}}},
         UploadError::invalidResponse(),
         nullptr},
        {"no link",
         "/api/v2/upload/",
         {{"status", 200}, {"body", QJsonObject{{"other", 1}}}},
         UploadError::invalidResponse(),
         nullptr},
        {"not JSON on success",
         "/api/v2/upload/",
         {{"status", 200}, {"body", "<html>ok</html>"}},
         UploadError::invalidResponse(),
         nullptr},
        {"server error without JSON",
         "/api/v2/upload/",
         {{"status", 500}, {"body", "Internal Server Error"}},
         UploadError::server(500),
         nullptr},
        {"error text with a failure status",
         "/api/v2/upload/",
         {{"status", 413}, {"body", QJsonObject{{"error", "File too big"}}}},
         UploadError::rejected(QStringLiteral("File too big")),
         nullptr},
        {"error of the wrong type",
         "/api/v2/upload/",
         {{"status", 400}, {"body", QJsonObject{{"error", 7}}}},
         UploadError::server(400),
         nullptr},
        {"connection dropped mid-answer", "/api/v2/get-token/", {{"truncate", true}}, UploadError::offline(), nullptr},
        {"enormous junk answer",
         "/api/v2/upload/",
         {{"status", 200}, {"body", QString(8'000'000, u'x')}},
         UploadError::invalidResponse(),
         nullptr},
        {"well-formed answer larger than any real one",
         "/api/v2/upload/",
         {{"status", 200},
          {"body", QJsonObject{{"page", "https://example.test/p/3"}, {"pad", QString(defaultMaxResponseBytes, u'x')}}}},
         UploadError::invalidResponse(),
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject rule = c.rule;
        rule.insert(QStringLiteral("path"), QLatin1String(c.path));
        rule.insert(QStringLiteral("count"), 1);
        StandIn::addFault(rule);
        const UploadRun run = upload(uploader(signedOut()), uniquePng(64, 64));
        // Cleared before the checks, so a rule that was never used cannot answer a request of the
        // next case.
        StandIn::clearFaults();
        if (c.error) {
            // Both sides are optional, so an upload that succeeded or failed with some other type
            // of error is unequal too and fails the check.
            EXPECT_EQ(run.outcome.errorAs<UploadError>(), c.error)
                << (run.outcome.errorAs<UploadError>() ? run.outcome.errorAs<UploadError>()->description().toStdString()
                                                       : std::string("no UploadError"));
        } else {
            ASSERT_TRUE(run.outcome.value.has_value());
            EXPECT_EQ(run.outcome.value->url, QUrl(QLatin1String(c.link)));
        }
        // Failed uploads stop partway and may report little or nothing, so only the steady growth
        // is checked and not the final 1.0.
        for (size_t i = 1; i < run.progress.size(); ++i)
            EXPECT_GT(run.progress[i], run.progress[i - 1]);
    }
}

TEST_F(ImageUpload, TheServicesWaitIsHonouredUpToItsBound)
{
    // A positive wait is passed on as it is, 2.5 giving one sleep of 2.5 seconds. For -3, 0 or a
    // missing field sleep is not called at all, and an absurd 1e300 is cut to maxTokenWait.
    const struct {
        QJsonValue wait;
        std::vector<double> slept;
    } cases[] = {
        {2.5, {2.5}}, {-3, {}}, {0, {}}, {QJsonValue::Undefined, {}}, {1e300, {CairnpostUploader::maxTokenWait}},
    };
    for (const auto &c : cases) {
        QJsonObject body{{"token", "scripted-token"}};
        // Undefined stands for leaving the field out of the answer, which is different from
        // sending null.
        if (!c.wait.isUndefined()) body.insert(QStringLiteral("token_valid_after_seconds"), c.wait);
        StandIn::addFault(QJsonObject{{"path", "/api/v2/get-token/"}, {"status", 200}, {"body", body}, {"count", 1}});
        std::vector<double> slept;
        // The outer lambda is an ordinary function that records the time at once; only the inner
        // one, which captures nothing, is a coroutine. Captures live in the lambda object and not
        // in the coroutine's frame, so a capturing coroutine could outlast them.
        const auto sleep = [&slept](double seconds) -> QCoro::Task<void> {
            slept.push_back(seconds);
            return []() -> QCoro::Task<void> { co_return; }();
        };
        // The scripted token is unknown to the service, so the upload is retried once with a real one.
        const UploadRun run = upload(uploader(signedOut(), sleep), uniquePng(64, 64));
        StandIn::clearFaults();
        EXPECT_TRUE(run.outcome.value.has_value()) << c.wait.toDouble();
        // The whole list is compared, so an extra wait during the retry would fail the case as
        // well.
        EXPECT_EQ(slept, c.slept) << c.wait.toDouble();
    }
}

TEST_F(ImageUpload, FailedWaitEndsTheUploadWithItsError)
{
    StandIn::addFault(QJsonObject{{"path", "/api/v2/get-token/"},
                                  {"status", 200},
                                  {"body", QJsonObject{{"token", "t"}, {"token_valid_after_seconds", 5}}},
                                  {"count", 1}});
    const auto sleep = [](double) -> QCoro::Task<void> {
        return []() -> QCoro::Task<void> {
            throw CancelledWait();
            // Never reached, but a lambda needs a co_ keyword to be a coroutine at all. With it
            // the exception is kept in the task and surfaces when the uploader awaits it, instead
            // of being thrown by the call to sleep.
            co_return;
        }();
    };
    const QByteArray png = uniquePng(64, 64);
    const UploadRun run = upload(uploader(signedOut(), sleep), png);
    // The error arrives with its own type and is not turned into an UploadError, so a caller can
    // recognise a cancelled wait.
    EXPECT_TRUE(run.outcome.errorAs<CancelledWait>().has_value());
    // The wait sits between the two requests: the token has been fetched by then, but the file
    // must not be sent.
    EXPECT_EQ(countPath(requestsFor(Digest::md5Hex(png), since), "/api/v2/upload/"), 0);
}

// The access token is asked for ahead of everything visible. When that fails, not even the first
// progress of 0.02 is reported, and the upload does not fall back to an anonymous one.
TEST_F(ImageUpload, FailingTokenCallbackSendsNothingAndReportsNothing)
{
    const QByteArray png = uniquePng(64, 64);
    const UploadRun run = upload(uploader([] { return failToGiveToken(); }), png);
    const auto error = run.outcome.errorAs<UploadError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), UploadError::Kind::session);
    EXPECT_EQ(error->description(),
              QStringLiteral("Couldn't refresh your Cairnpost sign-in. Try again, or sign out to upload anonymously"));
    EXPECT_TRUE(run.progress.empty());
    EXPECT_TRUE(requestsFor(Digest::md5Hex(png), since).isEmpty());
}

// Preparing the file comes before the first progress report and the first request, so both
// failures leave `progress` empty.
TEST_F(ImageUpload, PreparationFailuresEndBeforeAnyRequest)
{
    const UploadRun notImage = upload(uploader(signedOut()), QByteArray("definitely not a PNG"));
    EXPECT_EQ(notImage.outcome.errorAs<UploadError>(), UploadError::invalidResponse());
    EXPECT_TRUE(notImage.progress.empty());

    // Noise of 900 × 600 pixels is about 1.6 MB of raw colour that hardly compresses, so JPEG
    // cannot bring it below the 20,000 bytes allowed here.
    const QByteArray huge = pngBytes(noise(900, 600));
    const UploadRun tooLarge = upload(CairnpostUploader(standIn.session(), signedOut(), 20'000, preparing()), huge);
    // The error names the size of the original PNG and not that of a smaller JPEG tried on the
    // way.
    EXPECT_EQ(tooLarge.outcome.errorAs<UploadError>(), UploadError::tooLarge(huge.size(), 20'000));
    EXPECT_TRUE(tooLarge.progress.empty());
}

// Only the kind and a non-empty text are checked, since the wording belongs to the service.
TEST_F(ImageUpload, RefusedBearerTokenIsTheServicesText)
{
    const UploadRun run = upload(uploader(signedInWith(QStringLiteral("not-a-real-token"))), uniquePng(64, 64));
    const auto error = run.outcome.errorAs<UploadError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), UploadError::Kind::rejected);
    EXPECT_FALSE(error->description().isEmpty());
}

// A server that drips an answer a byte every two seconds never lets the inactivity timeout end it; each
// request of the upload still ends, with the offline message, within about half a minute (a minute of
// dripping would have been 30 bytes of an answer of about a hundred).
TEST_F(ImageUpload, AnAnswerDrippedAByteAtATimeEndsTheUploadOffline)
{
    const struct {
        const char *name;
        const char *path;
        // Where the progress stands when the dripped answer is given up: 0.02 while the upload
        // token is still awaited, 0.98 once the file has been sent and only the answer is
        // outstanding.
        double lastProgress;
    } cases[] = {
        {"get-token", "/api/v2/get-token/", 0.02},
        {"upload", "/api/v2/upload/", 0.98},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rule slows one request. In the second case get-token is answered normally, so the
        // time measured is again that of a single dripped answer.
        StandIn::addFault({{"path", c.path}, {"trickleMs", 2000}, {"count", 1}});
        QElapsedTimer waited;
        waited.start();
        const UploadRun run = upload(uploader(signedOut()), uniquePng(64, 64));
        const qint64 elapsed = waited.elapsed();
        StandIn::clearFaults();
        const auto error = run.outcome.errorAs<UploadError>();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->description(), QStringLiteral("You're offline. The capture is still in Recent"));
        // The bound is well above the half minute expected, to leave room for a slow machine, and
        // still far below the time the complete answer would take at this pace.
        EXPECT_LT(elapsed, 90'000) << "the panel waited " << elapsed << " ms";
        std::cout << "[ figure ] a dripped " << c.name << " answer ended the upload after " << elapsed << " ms\n";
        ASSERT_FALSE(run.progress.empty());
        EXPECT_DOUBLE_EQ(run.progress.back(), c.lastProgress);
    }
}

TEST_F(ImageUpload, UploadOutlivesTheUploaderThatStartedIt)
{
    const QByteArray png = uniquePng(64, 64);
    auto uploader = std::make_unique<CairnpostUploader>(standIn.session(), signedOut(), Cairnpost::maxUploadBytes, preparing());
    // A QCoro task starts running at the call, up to its first suspension. The empty progress
    // callback also has to be accepted.
    QCoro::Task<UploadResult> task = uploader->upload(png, QStringLiteral("capture.png"), {});
    // The uploader is destroyed while its task is still unfinished. Whatever the coroutine needs
    // after a suspension must therefore be held by the task and not read through the uploader; an
    // access to a member after a co_await would touch freed memory.
    uploader.reset();
    const Outcome<UploadResult> outcome = runTask(std::move(task));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(standIn.fetch(outcome.value->url), png);
}

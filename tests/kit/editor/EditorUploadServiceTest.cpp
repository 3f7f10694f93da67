// The editor's Upload against the Cairnpost stand-in over HTTPS: a double press sends one upload, a
// failure is reported and a retry succeeds, and the link served back is the flattened document.

#include "AnnotationRenderer.h"
#include "export/ExportService.h"
#include "StandIn.h"
#include "Wait.h"
#include "editor/EditorModel.h"
#include "network/Cairnpost.h"
#include "upload/CairnpostUploader.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Presses Upload on an EditorModel whose CairnpostUploader talks to a local server, then reads the
// model's phase, its flash and the server's request log. The fixture gives the model a picture of
// random pixels with one rectangle on it. A test starts an upload, lets finished() run until
// isUploading() turns false, and checks what was sent and what was reported. Faults are static
// state of StandIn and outlive a fixture, so they are cleared both before and after a test.
QCoro::Task<std::optional<QString>> signedOut() { co_return std::nullopt; }

class EditorUploadService : public ::testing::Test {
protected:
    StandIn standIn;
    // Read after standIn is built, since members initialise in the order they are declared;
    // uploadsSent() counts from this point in the log.
    qint64 since = StandIn::lastSequence();
    std::shared_ptr<EditorModel> model;

    void SetUp() override
    {
        StandIn::clearFaults();
        // Noise, so no other test sends the same bytes.
        QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
        QRandomGenerator random(QRandomGenerator::global()->generate());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
        auto uploader = std::make_shared<CairnpostUploader>(
            standIn.session(), [] { return signedOut(); }, Cairnpost::maxUploadBytes, ExportService::shared());
        model = EditorModel::create(image, 1, std::nullopt, uploader, QDateTime::currentDateTime(),
                                    ExportService::shared());
        model->add(Annotation(AnnotationKind::rectangle(Rect(20, 20, 100, 60)), Palette::danger, 4));
    }
    void TearDown() override { StandIn::clearFaults(); }

    // Adds the comparison itself, a bool, so a matching record adds 1 and the rest 0. The path
    // must match in full, so fetching the served image does not count.
    int uploadsSent()
    {
        int n = 0;
        for (const QJsonValue record : StandIn::requestsSince(since))
            n += record.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/api/v2/upload/");
        return n;
    }
    // False means 20 seconds passed with the upload still running, so the tests assert on it
    // before they read the phase.
    bool finished()
    {
        return waitUntil([&] { return !model->isUploading(); }, 20000);
    }
};

} // namespace

TEST_F(EditorUploadService, TwoQuickPressesSendOneUploadOfTheFlattenedDocument)
{
    model->upload();
    model->upload();
    ASSERT_TRUE(finished());
    ASSERT_EQ(model->uploadState().phase, UploadState::Phase::done)
        << (model->flash() ? model->flash()->text.toStdString() : "");
    EXPECT_EQ(uploadsSent(), 1);
    const std::optional<QByteArray> served = standIn.fetch(model->uploadState().url);
    ASSERT_TRUE(served);
    // QImage's == compares formats as well as pixels, so both sides are brought to ARGB32 first.
    EXPECT_EQ(AnnotationRenderer::image(*served)->convertToFormat(QImage::Format_ARGB32),
              model->flattened()->convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(model->flash()->text, QStringLiteral("Uploaded"));
    EXPECT_EQ(model->flashLink(), EditorModel::shortLink(model->uploadState().url));

    model->upload(); // the same document: delivered again without a request
    EXPECT_EQ(uploadsSent(), 1);
}

TEST_F(EditorUploadService, AFailedUploadIsReportedAndARetrySucceeds)
{
    // With a count of 1 the fault answers one request with 503, which leaves the retry below to
    // reach the real handler.
    StandIn::addFault(QJsonObject{{"path", "/api/v2/upload/"}, {"status", 503}, {"count", 1}});
    model->upload();
    ASSERT_TRUE(finished());
    ASSERT_EQ(model->uploadState().phase, UploadState::Phase::failed);
    EXPECT_TRUE(model->flash()->text.startsWith(QStringLiteral("Upload failed · ")))
        << model->flash()->text.toStdString();
    EXPECT_FALSE(model->flash()->ok);

    model->upload();
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->uploadState().phase, UploadState::Phase::done)
        << (model->flash() ? model->flash()->text.toStdString() : "");
    EXPECT_TRUE(model->uploadIsCurrent());
}

// The export service on its own: the order of saves and history records, the clipboard's newest-wins
// rule with its honest answer, and what holds the quit.
#include "export/ExportService.h"
#include "NoiseImage.h"

#include "AnnotationRenderer.h"
#include "CaptureHistoryStore.h"
#include "WorkInFlight.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace lumenframe;
using test::noise;

namespace {

// A flat colour encodes quickly, which makes this the fast counterpart to the noise image.
QImage plain(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// Files and history live in a fresh temporary folder for each test, but the clipboard and the
// export service are shared by the whole process, so a test has to let its own work finish before
// it ends.
class ExportServiceTest : public ::testing::Test {
protected:
    // The clipboard outlives a test, so without this a copy left by the previous one could satisfy
    // or spoil a check.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }

    // Requests from one test carry the same date, so their file names collide on purpose. The
    // request holds a plain pointer to history, which therefore has to outlive the export.
    CaptureExport::Request request(const QImage &image, bool toClipboard = false)
    {
        CaptureExport::Request r;
        r.image = image;
        r.kind = CaptureRecord::Kind::area;
        r.pointScale = 1;
        r.date = date;
        r.folder = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Saved")));
        r.history = &history;
        r.toClipboard = toClipboard;
        return r;
    }

    // Declared before history, whose path is built from it. Members are destroyed in reverse, so
    // the folder is removed after the store is gone.
    QTemporaryDir dir;
    CaptureHistoryStore history{QUrl::fromLocalFile(dir.filePath(QStringLiteral("History"))), 60};
    const QDateTime date = QDateTime(QDate(2026, 12, 17), QTime(10, 55, 49));
    ExportService &exports = ExportService::shared();
};

} // namespace

TEST_F(ExportServiceTest, CapturesOfOneSecondAreSavedAndListedInTheOrderTakenThoughALaterOneEncodesFirst)
{
    // The large noise image takes far longer to encode than the small one taken after it.
    const auto first = exports.exportCapture(request(noise(3000, 2000)));
    // Started without waiting for the first, so both are in flight together.
    const auto second = exports.exportCapture(request(plain(40, 30)));
    ASSERT_TRUE(first->saved && second->saved);
    // Waits for the second save alone. Waiting for the first as well would hide a wrong order,
    // since the next check needs it to be finished already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->saved->isFinished(); }, 20000));
    EXPECT_TRUE(first->saved->isFinished()) << "the later capture's save waited for the earlier one";
    const CaptureSaver::Outcome firstSaved = first->saved->result();
    const CaptureSaver::Outcome secondSaved = second->saved->result();
    ASSERT_TRUE(firstSaved.isSaved() && secondSaved.isSaved());
    // The name comes from the request's date, 10:55:49 becoming 10.55.49. The second capture finds
    // that name taken by the first and gets " 2" appended, so the suffix also shows which was
    // saved first.
    EXPECT_EQ(QFileInfo(firstSaved.url().toLocalFile()).fileName(), QStringLiteral("Lumenframe 2026-12-17 at 10.55.49.png"));
    EXPECT_EQ(QFileInfo(secondSaved.url().toLocalFile()).fileName(),
              QStringLiteral("Lumenframe 2026-12-17 at 10.55.49 2.png"));

    // Handed over in the same order: the newest record is the small one, and the large one was ready first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->handedOver.isFinished(); }, 20000));
    EXPECT_TRUE(first->handedOver.isFinished());
    const QList<CaptureRecord> records = history.records();
    ASSERT_EQ(records.size(), 2);
    // Records are listed newest first, so index 0 is the 40 pixel wide capture taken last.
    EXPECT_EQ(records[0].pixelWidth, 40);
    EXPECT_EQ(records[1].pixelWidth, 3000);
    EXPECT_EQ(second->handedOver.result().record, records[0]);
}

TEST_F(ExportServiceTest, ACaptureHoldsTheQuitUntilItsFileAndRecordAreWritten)
{
    // The counter is shared by the process. Starting from zero proves that the hold seen below
    // belongs to this capture.
    ASSERT_EQ(WorkInFlight::shared().count(), 0);
    const auto capture = exports.exportCapture(request(noise(1500, 1000)));
    // Read before any event loop runs, so the hold has to be taken inside exportCapture() itself
    // and not in a later step.
    EXPECT_GT(WorkInFlight::shared().count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WorkInFlight::shared().count() == 0; }, 20000));
    // Nothing waits between the counter reaching zero and these checks, so a hold released before
    // the file or the record was done would show up here.
    EXPECT_TRUE(capture->saved->isFinished());
    EXPECT_TRUE(capture->handedOver.isFinished());
    EXPECT_TRUE(QFileInfo::exists(capture->saved->result().url().toLocalFile()));
    EXPECT_EQ(history.records().size(), 1);
}

TEST_F(ExportServiceTest, ACaptureGoesToTheClipboardOnlyWhenNothingWasCopiedSinceItWasTaken)
{
    struct Case {
        const char *name;
        bool toClipboard;
        bool copiedMeanwhile;
        // The answer expected from copyCapture(), which also decides what the clipboard must hold
        // afterwards.
        bool copied;
    };
    const Case cases[] = {
        {"asked, nothing copied since", true, false, true},
        {"asked, a text copied while it encoded", true, true, false},
        {"not asked (editor or upload after capture)", false, false, false},
    };
    for (const Case &c : cases) {
        // Set before the capture is taken, so this copy must not count as newer than the capture.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const auto capture = exports.exportCapture(request(plain(64, 48), c.toClipboard));
        // Falls between taking the capture and its hand-over, so it is the newer copy and has to
        // win.
        if (c.copiedMeanwhile) QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return capture->handedOver.isFinished(); }, 10000));
        const std::optional<QByteArray> png = capture->handedOver.result().png;
        ASSERT_TRUE(png);
        // Called in all three cases, including the one that never asked for the clipboard, where
        // it must answer false and leave the clipboard alone.
        EXPECT_EQ(exports.copyCapture(*capture, *png), c.copied) << c.name;
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        // A refused copy leaves plain text on the clipboard, and QMimeData::data() gives an empty
        // array for a format it lacks, hence the empty QByteArray.
        EXPECT_EQ(data->data(QStringLiteral("image/png")), c.copied ? *png : QByteArray()) << c.name;
        if (!c.copied)
            EXPECT_EQ(data->text(), QString::fromLatin1(c.copiedMeanwhile ? "copied elsewhere" : "before")) << c.name;
    }
}

TEST_F(ExportServiceTest, ACopyMadeOffTheInterfaceThreadIsDroppedWhenSupersededAndSaysSo)
{
    // Two stored captures: the larger one takes longer to read, whichever order they end in.
    const auto stored = [&](const char *name, const QImage &image) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when the lambda returns, so the bytes are on disk before copyFile()
        // reads the path.
        file.write(*AnnotationRenderer::pngData(image));
        return path;
    };
    const QString large = stored("large.png", noise(2400, 1600));
    const QString small = stored("small.png", plain(40, 30));
    const auto clipboardPng = [] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data ? data->data(QStringLiteral("image/png")) : QByteArray();
    };
    const auto bytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Both copies are started before either is awaited. The order of starting decides which is
    // newer, not the order of finishing or of the waits below.
    auto older = exports.copyFile(large);
    auto newer = exports.copyFile(small);
    // waitFor() runs an event loop, so the older copy may progress or even finish during this
    // wait. Its answer must still be superseded.
    EXPECT_EQ(QCoro::waitFor(std::move(newer)), ExportService::Copy::copied);
    EXPECT_EQ(QCoro::waitFor(std::move(older)), ExportService::Copy::superseded);
    // The clipboard must hold the stored file's bytes exactly.
    EXPECT_EQ(clipboardPng(), bytes(small));

    auto overtaken = exports.copyFile(large);
    // No event loop has run since copyFile() was called, so this text arrives while the copy is
    // still pending and overtakes it.
    QGuiApplication::clipboard()->setText(QStringLiteral("another program's copy"));
    EXPECT_EQ(QCoro::waitFor(std::move(overtaken)), ExportService::Copy::superseded);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("another program's copy"));

    auto failing = exports.copyFile(dir.filePath(QStringLiteral("gone.png")));
    // A missing file is reported as failed, distinct from superseded, and the text already on the
    // clipboard must survive.
    EXPECT_EQ(QCoro::waitFor(std::move(failing)), ExportService::Copy::failed);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("another program's copy"));
}

// The recent-captures model and view without a display: records, thumbnails, the actions' guards,
// the grid's columns and the texts of a card.
#include "windows/recent/RecentModel.h"
#include "CaptureHistory.h"
#include "DecodeBudget.h"
#include "export/ExportService.h"
#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentView.h"

#include "Wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <vector>

#include <gtest/gtest.h>

using namespace lumenframe;
using lumenframe::test::waitUntil;

namespace {

// Checks RecentModel against a real CaptureHistoryStore in a temporary folder, then the static
// helpers of RecentGrid and RecentCell and a RecentView built on such a model. Generated PNGs go
// into the store, a model is built over it, and the tests compare what the model, the clipboard
// and the store hold after each action. Thumbnails arrive asynchronously, so a first request
// returns nothing and the test waits for a signal or polls. Copying and removing are coroutines
// that must be awaited before their effects are checked. The decode budget, the clipboard and the
// default locale are shared by the whole process, so a test that changes the budget or the locale
// puts it back.
QByteArray png(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class Recent : public ::testing::Test {
protected:
    // The store's folder is built from dir, so dir has to be declared before store. Members are
    // destroyed in reverse order, which also lets the store go before its folder is removed.
    Recent() : store(QUrl::fromLocalFile(dir.filePath(QStringLiteral("History"))), 60) {}

    // Each new record is dated one second further back per record already stored: the first is
    // dated now, the third two seconds earlier. Captures added within the same instant therefore
    // still have distinct dates, and the first one added stays the newest.
    CaptureRecord add(int width = 320, int height = 200)
    {
        return store.add(png(width, height), width, height, CaptureRecord::Kind::area, 2.0,
                         QDateTime::currentDateTimeUtc().addSecs(-store.records().size()));
    }

    QTemporaryDir dir;
    CaptureHistoryStore store;
};

TEST_F(Recent, TheModelFollowsTheStore)
{
    // A model without a store is allowed and starts out empty.
    RecentModel empty(nullptr, ExportService::shared());
    EXPECT_TRUE(empty.records().isEmpty());
    add();
    add();
    RecentModel model(&store, ExportService::shared());
    EXPECT_EQ(model.records(), store.records());
    add();
    // The model took its list when it was built, so the third capture is asked for explicitly
    // here.
    model.reload();
    EXPECT_EQ(model.records().size(), 3);
}

TEST_F(Recent, ThumbnailsAreDecodedOnceInTheBackgroundAndFailuresAreRetried)
{
    const CaptureRecord big = add(2880, 1800);
    RecentModel model(&store, ExportService::shared());
    QSignalSpy ready(&model, &RecentModel::thumbnailReady);
    EXPECT_FALSE(model.thumbnail(big)) << "nothing before the decode";
    // The second request comes while the first decode is still running and must join it rather
    // than start another.
    EXPECT_FALSE(model.thumbnail(big));
    EXPECT_EQ(model.decodesStarted(), 1) << "one decode in flight at a time";
    ASSERT_TRUE(ready.wait(5000));
    const std::optional<QImage> thumb = model.thumbnail(big);
    ASSERT_TRUE(thumb);
    // 2880 × 1800 scaled to a width of 520 keeps its proportions: 1800 × 520 / 2880 = 325.
    EXPECT_EQ(thumb->size(), QSize(520, 325));
    EXPECT_EQ(model.decodesStarted(), 1);

    CaptureRecord broken = add();
    // Ten bytes keep the eight-byte PNG signature but no complete header, so the file exists and
    // opens but cannot be decoded.
    QFile::resize(store.url(broken).toLocalFile(), 10);
    EXPECT_FALSE(model.thumbnail(broken));
    EXPECT_TRUE(waitUntil([&] { return model.decodesStarted() == 2 && !model.thumbnail(broken); }));
    // Requests made during a decode start nothing new, so the count reaches 3 only after the
    // failed decode has ended and a later poll has asked again.
    EXPECT_TRUE(waitUntil([&] {
        model.thumbnail(broken);
        return model.decodesStarted() >= 3;
    })) << "asked again, read again";
    // The one signal belongs to the large capture; a failed decode announces no thumbnail.
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(Recent, ThumbnailsWaitTheirTurnInTheDecodeBudget)
{
    // At four bytes a pixel, 800 × 600 takes 1,920,000 bytes, more than the 1,048,576 left free
    // below.
    const CaptureRecord record = add(800, 600);
    DecodeBudget &budget = DecodeBudget::shared();
    // Another decode holds all but a megabyte; the capture needs about two.
    std::shared_ptr<DecodeBudget::Share> others = budget.tryTake(budget.available() - (1 << 20));
    ASSERT_TRUE(others);
    RecentModel model(&store, ExportService::shared());
    QSignalSpy ready(&model, &RecentModel::thumbnailReady);
    EXPECT_FALSE(model.thumbnail(record));
    EXPECT_FALSE(ready.wait(400)) << "decoded past the budget";
    EXPECT_EQ(budget.waiting(), 1);
    // Dropping the last reference gives the share back, which lets the waiting decode go ahead.
    others.reset();
    // QSignalSpy::wait only notices signals emitted after it is called, so one that has already
    // arrived is checked for first.
    ASSERT_TRUE(ready.count() == 1 || ready.wait(5000));
    EXPECT_TRUE(model.thumbnail(record));
    // The budget outlives this test, and later tests size their share from what is available, so
    // the decode's share must be back too.
    EXPECT_TRUE(waitUntil([&] { return budget.available() == budget.capacity(); }));
}

TEST_F(Recent, ThumbnailsWaitingForTheBudgetHoldNoDecodeThread)
{
    // More captures than there are decode threads, each needing more than the budget has free.
    QList<CaptureRecord> records;
    for (int i = 0; i < 3; ++i)
        records << add(800, 600);
    DecodeBudget &budget = DecodeBudget::shared();
    std::shared_ptr<DecodeBudget::Share> others = budget.tryTake(budget.available() - (1 << 20));
    ASSERT_TRUE(others);
    RecentModel model(&store, ExportService::shared());
    QSignalSpy ready(&model, &RecentModel::thumbnailReady);
    for (const CaptureRecord &record : records)
        EXPECT_FALSE(model.thumbnail(record));
    EXPECT_TRUE(waitUntil([&] { return budget.waiting() == records.size(); }))
        << "a thumbnail waits for a decode thread another one holds while it waits: " << budget.waiting();
    // All three requests are queued at this point, yet none occupies a thread.
    EXPECT_EQ(budget.threads().active(), 0);
    others.reset();
    EXPECT_TRUE(waitUntil([&] { return ready.count() == records.size(); }));
    for (const CaptureRecord &record : records)
        EXPECT_TRUE(model.thumbnail(record));
    EXPECT_TRUE(waitUntil([&] { return budget.available() == budget.capacity(); }));
}

TEST_F(Recent, RecordsThatNameAFileOutsideTheHistoryAreNeverTouched)
{
    add();
    RecentModel model(&store, ExportService::shared());
    const QString outside = dir.filePath(QStringLiteral("outside.png"));
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(10, 10));
    file.close();

    // A copy of a real record under a new id, so only the id, the link and the file name set it
    // apart from one the store knows.
    CaptureRecord stray = store.records().first();
    stray.id = QUuid::createUuid();
    stray.uploadedURL = QUrl(QStringLiteral("https://example.invalid/x.png"));
    int opened = 0, uploaded = 0;
    model.onOpen = [&](const CaptureRecord &) { ++opened; };
    model.onUpload = [&](const CaptureRecord &) { ++uploaded; };
    QStringList revealed;
    // Replaces the step that would show the file, so that a call is recorded instead.
    model.revealFile = [&](const QString &path) { revealed << path; };

    for (const QString &name : {QStringLiteral("../outside.png"), QStringLiteral(".."), QStringLiteral("")}) {
        stray.fileName = name;
        // A known text on the clipboard makes an unwanted copy show up in the comparison at the
        // end of the round.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        model.open(stray);
        model.upload(stray);
        QCoro::waitFor(model.copyImage(stray));
        model.reveal(stray);
        EXPECT_FALSE(model.thumbnail(stray));
        QCoro::waitFor(model.remove(stray));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << name.toStdString();
    }
    EXPECT_EQ(opened + uploaded, 0);
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(model.decodesStarted(), 0);
    // The real record remains, although remove was called with copies of it.
    EXPECT_EQ(store.records().size(), 1);
}

TEST_F(Recent, CopyingAndDeleting)
{
    CaptureRecord record = add(64, 48);
    const QUrl link(QStringLiteral("https://cairnpost.test/i/abc.png"));
    store.setUploadedURL(link, record.id);
    // The record returned by add is a copy made before the link was set, so it is read again.
    record = store.records().first();
    RecentModel model(&store, ExportService::shared());

    model.copyLink(record);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link.toString());
    model.copyMarkdown(record);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("![Screenshot](") + link.toString() + ")");
    QCoro::waitFor(model.copyImage(record));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The image is expected byte for byte as it was stored, which works because encoding the same
    // picture again gives the same bytes.
    EXPECT_EQ(data->data(QStringLiteral("image/png")), png(64, 48));

    const QString file = store.url(record).toLocalFile();
    QCoro::waitFor(model.remove(record));
    EXPECT_TRUE(model.records().isEmpty());
    EXPECT_FALSE(QFile::exists(file));

    // Without a store, remove still has to take the record off the model's own list, and copyImage
    // has to finish.
    RecentModel none(nullptr, ExportService::shared());
    none.setRecords({record});
    QCoro::waitFor(none.copyImage(record));
    QCoro::waitFor(none.remove(record));
    EXPECT_TRUE(none.records().isEmpty());
}

// The expected widths fit 44 pixels kept at the sides and 18 between columns, rounded down: at
// 1400, 1400 − 44 − 5 × 18 = 1266, and 1266 / 6 = 211. At 400 the same sum gives 356, but a single
// column is capped at 280.
TEST(RecentGrid, ColumnsAdaptToTheWidth)
{
    const struct {
        int width;
        int columns;
        int columnWidth;
    } cases[] = {{900, 4, 200}, {300, 1, 256}, {240, 1, 196}, {1400, 6, 211}, {2000, 9, 201}};
    for (const auto &c : cases) {
        EXPECT_EQ(RecentGrid::columns(c.width), c.columns) << c.width;
        EXPECT_EQ(RecentGrid::columnWidth(c.width), c.columnWidth) << c.width;
    }
    EXPECT_EQ(RecentGrid::columnWidth(400), 280) << "a single column stops growing";
}

TEST(RecentCell, TextsOfACard)
{
    // The decimal point and the month name depend on the default locale, so it is fixed here and
    // set back to C at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CaptureRecord record;
    record.pixelWidth = 2880;
    record.pixelHeight = 1800;
    record.byteCount = 1'234'567;
    EXPECT_EQ(RecentCell::detail(record), QStringLiteral("2880 × 1800 px · 1.2 MB"));
    const QDateTime date(QDate(2026, 3, 7), QTime(9, 5, 3), Qt::LocalTime);
    EXPECT_EQ(RecentCell::time(date), QStringLiteral("09:05:03"));
    EXPECT_EQ(RecentCell::day(date), QStringLiteral("07 Mar"));
    QLocale::setDefault(QLocale::c());
}

TEST_F(Recent, TheViewCountsAndShowsTheEmptyStateWithoutRecords)
{
    add();
    add();
    add();
    RecentModel model(&store, ExportService::shared());
    RecentView view(&model);
    view.resize(900, 620);
    view.show();
    EXPECT_EQ(view.countText(), QStringLiteral("3 stored"));
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.grid()->cells().size(), 3);

    // The loop walks its own copy of the list, because each removal changes the model's.
    const QList<CaptureRecord> records = model.records();
    // The tasks are kept so that all removals can be under way together and still be awaited
    // afterwards.
    std::vector<QCoro::Task<>> removals;
    for (const CaptureRecord &r : records)
        removals.push_back(model.remove(r));
    // The cards go at once, while each removal is written off the interface thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.countText() == QStringLiteral("0 stored"); }, 5000));
    EXPECT_TRUE(view.showsEmptyState());
    // The store, which goes with this test, is left only once it has written them.
    for (QCoro::Task<> &removal : removals)
        QCoro::waitFor(std::move(removal));
    EXPECT_TRUE(store.records().isEmpty());
}

} // namespace

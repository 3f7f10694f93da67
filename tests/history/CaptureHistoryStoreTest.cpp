/*
 * Runs the capture history store against real files in a temporary folder, then its JSON index,
 * thumbnails and kind names on their own. The store tests share one pattern: open a store on the
 * fixture's folder, change it or the files beneath it, and compare its records, newest first, with
 * the pictures and the index left on disk. Opening the same folder again stands for the next
 * launch, so what a second store reads back is what was really saved. Failure tests damage the
 * index or cap the file size, then check that earlier records and pictures survive.
 */
#include "CaptureHistory.h"
#include "HistoryTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

const QString kIndex = QStringLiteral("index.json");

// Gives each test its own scratch folder, in which the history folder does not exist until a store
// is opened or the test makes it.
class HistoryStoreTest : public ::testing::Test {
protected:
    QString folder() const { return scratch.path() + QStringLiteral("/data/Lumenframe/History"); }
    QUrl folderUrl() const { return QUrl::fromLocalFile(folder()); }
    QString file(const QString &name) const { return folder() + QLatin1Char('/') + name; }

    // Each call builds a new store that reads the folder afresh, so a second call sees just what
    // the first store left on disk, even while that one is still alive.
    std::unique_ptr<CaptureHistoryStore> open(int limit = 60)
    {
        return std::make_unique<CaptureHistoryStore>(folderUrl(), limit);
    }

    // Adds a capture taken `offset` seconds after a fixed moment.
    CaptureRecord addCapture(CaptureHistoryStore &store, int offset,
                             CaptureRecord::Kind kind = CaptureRecord::Kind::area)
    {
        // The width cycles with the offset, so neighbouring captures differ in size as well as
        // date: offset 3 gives 4 + 3 = 7 by 3 pixels, offset 7 is back at 4 by 3.
        const QDateTime date = QDateTime(QDate(2024, 1, 31), QTime(8, 30, 5), Qt::UTC).addSecs(offset);
        return store.add(makePng(4 + offset % 7, 3), 4 + offset % 7, 3, kind, std::nullopt, date);
    }

    QTemporaryDir scratch;
};

// A record with every optional field set, for the index tests; no picture stands behind it. The
// time in its file name is one hour ahead of the UTC date because the store's names carry local
// time, but here the name is a fixed string and does not depend on the machine's zone.
CaptureRecord sampleRecord()
{
    CaptureRecord record;
    record.id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    record.date = QDateTime(QDate(2024, 1, 31), QTime(8, 30, 5), Qt::UTC);
    record.fileName = QStringLiteral("capture-20240131-093005-e621e1f8.png");
    record.pixelWidth = 1440;
    record.pixelHeight = 900;
    record.byteCount = 12345;
    record.kind = CaptureRecord::Kind::window;
    record.pointScale = 2.0;
    record.uploadedURL = QUrl(QStringLiteral("https://i.cairnpost.test/a/b.png"));
    return record;
}

} // namespace

TEST_F(HistoryStoreTest, OpensEmptyWithoutWritingAnIndex)
{
    const auto store = open();
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_EQ(store->directory(), folderUrl());
    EXPECT_EQ(store->limit(), 60);
    // An index appears with the first change, so merely opening a history leaves no file behind.
    EXPECT_FALSE(QFile::exists(file(kIndex)));
}

TEST_F(HistoryStoreTest, FailsWhenTheFolderCannotBeCreated)
{
    // A plain file takes the place of a parent folder, so the path below it cannot be made,
    // whatever the permissions of the user running the test.
    writeAll(scratch.path() + QStringLiteral("/data"), "a file where a folder should be");
    EXPECT_THROW(open(), FileError);
}

TEST_F(HistoryStoreTest, DefaultDirectoryIsInTheUserDataFolder)
{
    // The expected path is built from XDG_DATA_HOME, so the test needs that variable set in its
    // environment.
    EXPECT_EQ(CaptureHistoryStore::defaultDirectory().toLocalFile(),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Lumenframe/History"));
}

TEST_F(HistoryStoreTest, AddPruneLinkAndRemoveSurviveReopening)
{
    auto store = open(3);
    QList<CaptureRecord> added;
    for (int i = 0; i < 4; ++i)
        added.append(addCapture(*store, i));

    // Four adds at a limit of three: the oldest, added[0], loses both its record and its picture,
    // which leaves added[3], added[2], added[1] in that order.
    ASSERT_EQ(store->records().size(), 3);
    EXPECT_EQ(store->records()[0], added[3]);
    EXPECT_EQ(store->records()[2], added[1]);
    EXPECT_FALSE(QFile::exists(file(added[0].fileName)));

    const QUrl link(QStringLiteral("https://i.cairnpost.test/abc123"));
    store->setUploadedURL(link, added[2].id);
    store->remove(added[1].id);
    EXPECT_FALSE(QFile::exists(file(added[1].fileName)));
    // Taken after the link and the removal, so the reopened store must show both changes and not
    // just the adds.
    const QList<CaptureRecord> expected = store->records();
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(expected[1].uploadedURL, link);

    // The new store is built before the old one is destroyed by the assignment, so each change
    // must have reached the disk when it was made, not when the store closes.
    store = open(3);
    EXPECT_EQ(store->records(), expected);
    // Nothing but the index and the listed pictures: no temporary files left behind.
    EXPECT_EQ(entries(folder()), (QStringList{added[2].fileName, added[3].fileName, kIndex}));
    // The newest capture had offset 3, hence a 7 by 3 picture; the bytes given to add are stored
    // unchanged.
    EXPECT_EQ(readAll(store->url(expected[0]).toLocalFile()), makePng(4 + 3, 3));
}

TEST_F(HistoryStoreTest, LimitBelowOneActsAsOne)
{
    // Each limit gets a folder of its own, so the second round does not start with the first one's
    // capture. With a limit of one, the second add must push out the first.
    for (const int limit : {0, -5}) {
        auto store = std::make_unique<CaptureHistoryStore>(
            QUrl::fromLocalFile(scratch.path() + "/l" + QString::number(limit)), limit);
        EXPECT_EQ(store->limit(), 1);
        addCapture(*store, 1);
        const CaptureRecord newest = addCapture(*store, 2);
        EXPECT_EQ(store->records(), QList<CaptureRecord>{newest});
    }
}

TEST_F(HistoryStoreTest, SixtyFirstCaptureDeletesTheOldest)
{
    auto store = open(60);
    QList<CaptureRecord> added;
    for (int i = 0; i < 61; ++i)
        added.append(addCapture(*store, i));
    ASSERT_EQ(store->records().size(), 60);
    EXPECT_EQ(store->records().first(), added.last());
    // The loop adds offsets 0 to 60, so added[0] is the one over the limit and added[1] becomes
    // the oldest kept.
    EXPECT_EQ(store->records().last(), added[1]);
    EXPECT_FALSE(QFile::exists(file(added[0].fileName)));
    EXPECT_EQ(entries(folder()).size(), 61); // 60 pictures and the index
}

TEST_F(HistoryStoreTest, OpenedOverTheLimitKeepsAllUntilTheNextAdd)
{
    QList<CaptureRecord> added;
    {
        auto store = open(5);
        for (int i = 0; i < 5; ++i)
            added.append(addCapture(*store, i));
    }
    // A lower limit does not delete anything on opening. The next add makes six records and prunes
    // down to two at once, so four pictures go in one step, not just one.
    auto store = open(2);
    EXPECT_EQ(store->records().size(), 5);
    const CaptureRecord newest = addCapture(*store, 10);
    EXPECT_EQ(store->records(), (QList<CaptureRecord>{newest, added[4]}));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(QFile::exists(file(added[i].fileName))) << i;
    EXPECT_EQ(open(2)->records(), store->records());
}

TEST_F(HistoryStoreTest, CaptureDateIsCutToTheWholeSecond)
{
    auto store = open();
    // 900 milliseconds past the second tells cutting from rounding: rounding would give 09:30:06.
    const QDateTime date(QDate(2024, 1, 31), QTime(9, 30, 5, 900), Qt::LocalTime);
    const CaptureRecord record = store->add(makePng(2, 2), 2, 2, CaptureRecord::Kind::screen, 2.0, date);

    const QDateTime whole(QDate(2024, 1, 31), QTime(9, 30, 5), Qt::LocalTime);
    EXPECT_EQ(record.date, whole);
    // The name holds the local time and the first eight digits of the id in lower case, while the
    // index holds the same moment in UTC, so the two can show different hours.
    EXPECT_EQ(record.fileName, QStringLiteral("capture-20240131-093005-%1.png")
                                   .arg(record.id.toString(QUuid::WithoutBraces).left(8).toLower()));
    EXPECT_TRUE(readAll(file(kIndex)).contains("\"date\" : \"" + whole.toUTC().toString(Qt::ISODate).toUtf8() + "\""));
    EXPECT_EQ(record.byteCount, makePng(2, 2).size());
    EXPECT_EQ(record.pointScale, 2.0);
    EXPECT_FALSE(record.uploadedURL);
}

TEST_F(HistoryStoreTest, TwoCapturesInOneSecondGetDifferentFiles)
{
    auto store = open();
    const QDateTime date = QDateTime::currentDateTime();
    // Both names share the date and time part, so the id part must tell them apart. The two
    // colours show that neither picture overwrote the other.
    const CaptureRecord a = store->add(makePng(2, 2, Qt::red), 2, 2, CaptureRecord::Kind::area, std::nullopt, date);
    const CaptureRecord b = store->add(makePng(2, 2, Qt::blue), 2, 2, CaptureRecord::Kind::area, std::nullopt, date);
    EXPECT_NE(a.fileName, b.fileName);
    EXPECT_EQ(readAll(file(a.fileName)), makePng(2, 2, Qt::red));
    EXPECT_EQ(readAll(file(b.fileName)), makePng(2, 2, Qt::blue));
}

// A capture listed before its record exists is listed under the id its record will get.
TEST_F(HistoryStoreTest, AnIdGivenAheadIsTheRecordsUnlessItsNameIsTaken)
{
    // Both rounds use the same folder, so the second opens with the first round's record in it;
    // records().first() is still the one just added.
    for (const bool nameTaken : {false, true}) {
        SCOPED_TRACE(nameTaken ? "name taken" : "name free");
        auto store = open();
        const QDateTime date = QDateTime::currentDateTime();
        const QUuid id = QUuid::createUuid();
        // fileName is the same function of date and id that add uses, so the test can occupy the
        // very name the record would get.
        const QString taken = file(CaptureHistoryStore::fileName(date, id));
        if (nameTaken) {
            QFile other(taken);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
        }
        const CaptureRecord record = store->add(makePng(2, 2), 2, 2, CaptureRecord::Kind::area, std::nullopt, date, id);
        // When the name is taken, add picks another id instead of overwriting the file. A caller
        // that listed the capture under the id it passed must therefore go by the id in the
        // returned record.
        EXPECT_EQ(record.id == id, !nameTaken);
        EXPECT_EQ(store->records().first().id, record.id);
        EXPECT_EQ(readAll(file(record.fileName)), makePng(2, 2));
        if (nameTaken) EXPECT_EQ(readAll(taken), QByteArray("someone else's"));
    }
}

TEST_F(HistoryStoreTest, UnknownIdChangesAndWritesNothing)
{
    auto store = open();
    addCapture(*store, 1);
    const QList<CaptureRecord> before = store->records();
    // With the index deleted, a write of any kind would bring it back, so its absence at the end
    // proves that the two calls wrote nothing.
    QFile::remove(file(kIndex));

    store->setUploadedURL(QUrl(QStringLiteral("https://i.cairnpost.test/x")), QUuid::createUuid());
    store->remove(QUuid::createUuid());

    EXPECT_EQ(store->records(), before);
    EXPECT_FALSE(QFile::exists(file(kIndex)));
}

TEST_F(HistoryStoreTest, RemovingARecordWhoseFileIsGoneRewritesTheIndex)
{
    auto store = open();
    const CaptureRecord record = addCapture(*store, 1);
    QFile::remove(file(record.fileName));
    EXPECT_NO_THROW(store->remove(record.id));
    EXPECT_TRUE(store->records().isEmpty());
    // An empty list is not the same as no value: decodeIndex returns nothing for an index it
    // cannot read, so this also checks that a readable, empty index was written.
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(readAll(file(kIndex))), QList<CaptureRecord>{});
}

TEST_F(HistoryStoreTest, RecordWithoutItsFileIsDroppedButStaysInTheIndexUntilTheNextChange)
{
    QList<CaptureRecord> added;
    {
        auto store = open();
        for (int i = 0; i < 3; ++i)
            added.append(addCapture(*store, i));
    }
    QFile::remove(file(added[1].fileName));
    // Opening drops the record whose picture is missing from memory alone. The index must stay
    // byte for byte as it was until a change has to be written, here the link set below, which
    // leaves two records.
    const QByteArray index = readAll(file(kIndex));

    auto store = open();
    EXPECT_EQ(store->records(), (QList<CaptureRecord>{added[2], added[0]}));
    EXPECT_EQ(readAll(file(kIndex)), index);

    store->setUploadedURL(QUrl(QStringLiteral("https://i.cairnpost.test/x")), added[0].id);
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(readAll(file(kIndex)))->size(), 2);
}

TEST_F(HistoryStoreTest, DamagedIndexOpensEmptyAndLeavesThePicturesAlone)
{
    QList<CaptureRecord> added;
    {
        auto store = open();
        for (int i = 0; i < 2; ++i)
            added.append(addCapture(*store, i));
    }
    const QByteArray good = readAll(file(kIndex));
    QByteArray video = good;
    // The replacement turns both records into a kind the store does not know; the JSON itself
    // stays well formed.
    video.replace("\"kind\" : \"area\"", "\"kind\" : \"video\"");
    // In turn: an index cut off halfway, an empty file, text that is not JSON, an object where an
    // array belongs, and an unknown kind. One bad record empties the whole list, not just itself.
    const QList<QByteArray> damaged = {good.left(good.size() / 2), "", "not json", "{}", video};
    for (const QByteArray &index : damaged) {
        writeAll(file(kIndex), index);
        auto store = open();
        EXPECT_TRUE(store->records().isEmpty()) << index.constData();
        // The damaged index is kept as found; it is replaced by the next write, not by opening.
        EXPECT_EQ(readAll(file(kIndex)), index);
        for (const CaptureRecord &record : added)
            EXPECT_TRUE(QFile::exists(file(record.fileName)));
    }

    // The next add lists only the new capture; the old pictures stay, unlisted.
    auto store = open();
    // The index on disk is still the last damaged one from the loop, and this add overwrites it.
    const CaptureRecord fresh = addCapture(*store, 9);
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(readAll(file(kIndex))), QList<CaptureRecord>{fresh});
    for (const CaptureRecord &record : added)
        EXPECT_TRUE(QFile::exists(file(record.fileName)));
}

TEST_F(HistoryStoreTest, HostileIndexNeverReachesOutsideTheFolder)
{
    const QString outside = scratch.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QDir().mkpath(folder() + QStringLiteral("/sub"));
    writeAll(outside + QStringLiteral("/victim.png"), makePng(3, 3));
    writeAll(outside + QStringLiteral("/secret.png"), makePng(5, 5));
    writeAll(folder() + QStringLiteral("/sub/x.png"), makePng(2, 2));
    writeAll(file(QStringLiteral("capture-good.png")), makePng(2, 2));
    QFile::link(outside + QStringLiteral("/secret.png"), file(QStringLiteral("capture-link.png")));

    // All but the last must be refused: paths that climb out or are absolute, a path into a
    // subfolder, the folder and its parent, an empty name, a link and a directory. The targets
    // that are pictures really exist, so a refusal cannot come from a missing file.
    const QStringList names = {QStringLiteral("../outside/victim.png"),
                               outside + QStringLiteral("/victim.png"),
                               QStringLiteral("sub/x.png"),
                               QStringLiteral(".."),
                               QStringLiteral("."),
                               QString(),
                               QStringLiteral("capture-link.png"),
                               QStringLiteral("sub"),
                               QStringLiteral("capture-good.png")};
    QList<CaptureRecord> listed;
    for (const QString &name : names) {
        CaptureRecord record = sampleRecord();
        record.id = QUuid::createUuid();
        record.fileName = name;
        listed.append(record);
    }
    writeAll(file(kIndex), CaptureHistoryStore::encodeIndex(listed));

    // With a limit of one, both ways of deleting are tried: remove for every listed id, known or
    // not, and then pruning, as the second add pushes out the first.
    auto store = open(1);
    EXPECT_EQ(store->records(), QList<CaptureRecord>{listed.last()});
    for (const CaptureRecord &record : listed)
        store->remove(record.id);
    addCapture(*store, 1);
    addCapture(*store, 2);

    EXPECT_EQ(readAll(outside + QStringLiteral("/victim.png")), makePng(3, 3));
    EXPECT_EQ(readAll(outside + QStringLiteral("/secret.png")), makePng(5, 5));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/sub/x.png")));
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("capture-link.png"))).isSymLink());
    // The one acceptable name is the control: its picture is deleted, so the removals above did
    // work.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("capture-good.png"))));
}

TEST_F(HistoryStoreTest, IndexThatIsALinkIsNeitherReadNorWrittenThrough)
{
    const QString outside = scratch.path() + QStringLiteral("/elsewhere.json");
    writeAll(file(QStringLiteral("capture-good.png")), makePng(2, 2));
    CaptureRecord record = sampleRecord();
    record.fileName = QStringLiteral("capture-good.png");
    // The linked index is valid and names a picture that exists in the folder, so an empty list on
    // opening can only mean that the link was not followed.
    const QByteArray foreign = CaptureHistoryStore::encodeIndex({record});
    QDir().mkpath(folder());
    writeAll(outside, foreign);
    QFile::link(outside, file(kIndex));

    auto store = open();
    EXPECT_TRUE(store->records().isEmpty());
    const CaptureRecord fresh = addCapture(*store, 1);

    EXPECT_EQ(readAll(outside), foreign);
    // The write replaces the link with a regular file; writing through it would have changed the
    // file outside.
    EXPECT_FALSE(QFileInfo(file(kIndex)).isSymLink());
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(readAll(file(kIndex))), QList<CaptureRecord>{fresh});
}

TEST_F(HistoryStoreTest, FailedIndexWriteLeavesThePreviousIndexWhole)
{
    auto store = open();
    addCapture(*store, 1);
    const QByteArray before = readAll(file(kIndex));
    const QByteArray picture = makePng(1, 1);
    // The limit below must let the picture through and stop the index, which works only while the
    // picture is smaller than the present index. The new index holds two records and so exceeds
    // the old size by far more than the 16 spare bytes.
    ASSERT_LT(picture.size(), before.size());

    // The small picture can be written, the next, longer index cannot.
    withFileSizeLimit(before.size() + 16, [&] {
        EXPECT_THROW(store->add(picture, 1, 1, CaptureRecord::Kind::area, std::nullopt, QDateTime::currentDateTime()),
                     FileError);
    });

    EXPECT_EQ(readAll(file(kIndex)), before);
    // The record stays in memory and its picture on disk; the next successful write lists it.
    ASSERT_EQ(store->records().size(), 2);
    EXPECT_TRUE(QFile::exists(file(store->records()[0].fileName)));
    // Two pictures and the old index: the failed write leaves no temporary file.
    EXPECT_EQ(entries(folder()).size(), 3);
    // Any later change writes the whole list, so it also catches up on the record whose own write
    // failed.
    store->setUploadedURL(QUrl(QStringLiteral("https://i.cairnpost.test/y")), store->records()[0].id);
    EXPECT_EQ(open()->records(), store->records());
}

TEST_F(HistoryStoreTest, FailedPictureWriteChangesNothing)
{
    auto store = open();
    addCapture(*store, 1);
    const QList<CaptureRecord> records = store->records();
    const QStringList files = entries(folder());
    const QByteArray index = readAll(file(kIndex));

    // Sixteen bytes is less than the header of any PNG, so the write fails partway and no part of
    // the picture may remain. The picture is written before the record is listed, so nothing has
    // to be undone in the list.
    withFileSizeLimit(16, [&] {
        EXPECT_THROW(
            store->add(makePng(64, 64), 64, 64, CaptureRecord::Kind::area, std::nullopt, QDateTime::currentDateTime()),
            FileError);
    });

    EXPECT_EQ(store->records(), records);
    EXPECT_EQ(entries(folder()), files);
    EXPECT_EQ(readAll(file(kIndex)), index);
}

// Values the index cannot hold must not cost the history: one bad record would make the whole index
// unreadable at the next launch, or every later write fail.
TEST_F(HistoryStoreTest, ValuesTheIndexCannotHoldNeverEmptyTheHistory)
{
    auto store = open();
    const CaptureRecord kept = addCapture(*store, 1);
    // JSON has no form for these two numbers, so add keeps the capture and drops the scale.
    for (const double scale : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const CaptureRecord record =
            store->add(makePng(2, 2), 2, 2, CaptureRecord::Kind::window, scale, QDateTime::currentDateTime());
        EXPECT_FALSE(record.pointScale) << scale;
    }
    // An empty address and one with an unclosed bracket; both count as no link.
    for (const QUrl &link : {QUrl(), QUrl(QStringLiteral("http://[::1"))}) {
        store->setUploadedURL(link, kept.id);
        // The kept capture is dated 2024 and was added first, so it is the last in the list.
        EXPECT_FALSE(store->records().last().uploadedURL) << link.toString().toStdString();
    }
    EXPECT_EQ(store->records().size(), 3);
    EXPECT_EQ(open()->records(), store->records());
}

TEST(CaptureHistoryIndex, HasTheExactFileForm)
{
    CaptureRecord second;
    second.id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Berlin is two hours ahead of UTC in July, so 12:00 must be written as 10:00:00Z.
    second.date = QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0), QTimeZone("Europe/Berlin"));
    second.fileName = QStringLiteral("capture-b.png");
    second.pixelWidth = 10;
    second.pixelHeight = 20;
    second.byteCount = 30;
    second.kind = CaptureRecord::Kind::area;

    // The exact form: keys in alphabetical order, a space on both sides of the colon, slashes
    // escaped, ids in upper case whatever case they were read in, a whole scale without a decimal
    // point, and fields without a value left out rather than written as null.
    const QByteArray expected = R"([
  {
    "byteCount" : 12345,
    "date" : "2024-01-31T08:30:05Z",
    "fileName" : "capture-20240131-093005-e621e1f8.png",
    "id" : "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
    "kind" : "window",
    "pixelHeight" : 900,
    "pixelWidth" : 1440,
    "pointScale" : 2,
    "uploadedURL" : "https:\/\/i.cairnpost.test\/a\/b.png"
  },
  {
    "byteCount" : 30,
    "date" : "2024-07-01T10:00:00Z",
    "fileName" : "capture-b.png",
    "id" : "0F8FAD5B-D9CB-469F-A165-70867728950E",
    "kind" : "area",
    "pixelHeight" : 20,
    "pixelWidth" : 10
  }
])";
    EXPECT_EQ(CaptureHistoryStore::encodeIndex({sampleRecord(), second}), expected);
    // Dates compare as moments, so the record given in Berlin time equals the one read back in
    // UTC.
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(expected), (QList<CaptureRecord>{sampleRecord(), second}));
}

TEST(CaptureHistoryIndex, RoundTripsUnusualValues)
{
    CaptureRecord record = sampleRecord();
    // 0x1F stands for every control character without a short escape: one left raw would make the
    // whole index unreadable at the next launch.
    record.fileName = QStringLiteral("a \"quoted\" \\ name/\t\x01\x1f é.png");
    record.pointScale = 1.1;
    record.uploadedURL = QUrl(QStringLiteral("https://i.cairnpost.test/p?q=a/b#c"));
    const QByteArray encoded = CaptureHistoryStore::encodeIndex({record});
    // The shortest digits that read back as the same number, not the longer expansion of the
    // binary value.
    EXPECT_TRUE(encoded.contains("\"pointScale\" : 1.1,"));
    EXPECT_EQ(encoded.count('/'), encoded.count("\\/")); // every slash escaped
    // The tab takes its short escape, the other two control characters the four-digit form, and
    // the accented letter stays as plain UTF-8.
    EXPECT_TRUE(encoded.contains("\\t\\u0001\\u001f \xc3\xa9.png"));
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(encoded), QList<CaptureRecord>{record});
    EXPECT_EQ(CaptureHistoryStore::encodeIndex({}), QByteArray("[\n\n]"));
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(CaptureHistoryStore::encodeIndex({})), QList<CaptureRecord>{});
}

TEST(CaptureHistoryIndex, PointScaleThatJsonCannotHoldFailsTheEncoding)
{
    CaptureRecord record = sampleRecord();
    record.pointScale = std::nan("");
    // encodeIndex refuses what the store filters out beforehand: add has already dropped such a
    // scale, so its writes do not run into this.
    EXPECT_THROW(CaptureHistoryStore::encodeIndex({record}), std::domain_error);
}

TEST(CaptureHistoryIndex, ReadsAnyJsonOfItsShapeAndRefusesTheRest)
{
    // The object is left open on purpose; each case below supplies the rest and the closing brace.
    const QByteArray base = R"({"byteCount": 5, "date": "2024-01-31T08:30:05Z", "fileName": "f.png",
        "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "kind": "screen", "pixelHeight": 2, "pixelWidth": 3)";
    struct Case {
        const char *extra;
        bool readable;
    };
    // Several cases repeat a key the base already has, and the later value counts: the date with
    // +01:00 is read in place of the first, and the unknown kind spoils a base that is readable by
    // itself. Unknown keys are ignored, null means absent, and dates take whole seconds with a
    // zone.
    const Case cases[] = {
        {"}", true},
        {R"(, "pointScale": null, "uploadedURL": null})", true},
        {R"(, "pointScale": 1.5, "uploadedURL": "https://x.test/a", "other": [1, 2]})", true},
        {R"(, "pointScale": "2"})", false},
        {R"(, "uploadedURL": 7})", false},
        {R"(, "byteCount": 5.5})", false},
        {R"(, "pixelWidth": "3"})", false},
        {R"(, "date": "2024-01-31T08:30:05.250Z"})", false},
        {R"(, "date": "2024-01-31 08:30:05"})", false},
        {R"(, "date": "2024-01-31T09:30:05+01:00"})", true},
        {R"(, "kind": "video"})", false},
        {R"(, "kind": "Area"})", false},
        {R"(, "id": "not-a-uuid"})", false},
    };
    for (const Case &c : cases) {
        const QByteArray json = "[" + base + c.extra + "]";
        const auto decoded = CaptureHistoryStore::decodeIndex(json);
        EXPECT_EQ(decoded.has_value(), c.readable) << json.constData();
        if (decoded && c.readable) {
            ASSERT_EQ(decoded->size(), 1);
            // Holds for the +01:00 case too: 09:30:05 there is 08:30:05 UTC.
            EXPECT_EQ(decoded->first().date, QDateTime(QDate(2024, 1, 31), QTime(8, 30, 5), Qt::UTC));
        }
    }
    for (const QByteArray &missing : {"byteCount", "date", "fileName", "id", "kind", "pixelHeight", "pixelWidth"}) {
        QByteArray json = "[" + base + "}]";
        // Renaming the key takes the field away and leaves the JSON valid, so the refusal is due
        // to the missing field.
        json.replace("\"" + missing + "\"", "\"_" + missing + "\"");
        EXPECT_FALSE(CaptureHistoryStore::decodeIndex(json)) << missing.constData();
    }
    EXPECT_FALSE(CaptureHistoryStore::decodeIndex("[1]"));
    EXPECT_FALSE(CaptureHistoryStore::decodeIndex("{\"a\": []}"));
}

TEST(CaptureHistoryThumbnail, ScalesDownToTheLargestSide)
{
    QTemporaryDir dir;
    struct Case {
        QSize image;
        int max;
        QSize expected;
    };
    // The longer side is brought to the limit and the other follows: 300 × 520 / 900 = 173.3, so
    // 173. The third picture is already smaller and is not enlarged.
    const Case cases[] = {{{1000, 500}, 520, {520, 260}}, {{300, 900}, 520, {173, 520}}, {{100, 50}, 520, {100, 50}}};
    for (const Case &c : cases) {
        const QString path = dir.path() + QStringLiteral("/t.png");
        writeAll(path, makePng(c.image.width(), c.image.height()));
        const auto image = CaptureHistoryStore::thumbnail(QUrl::fromLocalFile(path), c.max);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.expected);
    }
    writeAll(dir.path() + QStringLiteral("/bad.png"), "not a picture");
    EXPECT_FALSE(CaptureHistoryStore::thumbnail(QUrl::fromLocalFile(dir.path() + QStringLiteral("/bad.png")), 520));
    EXPECT_FALSE(CaptureHistoryStore::thumbnail(QUrl::fromLocalFile(dir.path() + QStringLiteral("/none.png")), 520));
}

// 8192 × 4320 decodes to about 135 MiB, past the image reader's default limit of 128 MiB.
TEST(CaptureHistoryThumbnail, EightKCaptureGetsAThumbnail)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/8k.png");
    writeAll(path, makePng(8192, 4320));
    const auto image = CaptureHistoryStore::thumbnail(QUrl::fromLocalFile(path), 520);
    ASSERT_TRUE(image);
    // 4320 × 520 / 8192 = 274.2, so 274.
    EXPECT_EQ(image->size(), QSize(520, 274));
}

TEST(CaptureRecordKind, RawValuesAreTheCaseNames)
{
    using Kind = CaptureRecord::Kind;
    // These names are written to the index as the kind, so changing one would make existing
    // indexes unreadable.
    for (const Kind kind : {Kind::area, Kind::window, Kind::screen})
        EXPECT_EQ(CaptureRecord::kindFromRawValue(CaptureRecord::rawValue(kind)), kind);
    EXPECT_EQ(CaptureRecord::rawValue(Kind::window), QStringLiteral("window"));
    EXPECT_FALSE(CaptureRecord::kindFromRawValue(QStringLiteral("video")));
}

// Another user who can write the save folder takes over a temporary file at the last moment: inside the
// rename call itself, after every check a saver can make beforehand. This program's own rename calls
// play that user's part once armed (they take the place of the C library's for the code linked in),
// then rename as the system does.
#include "CaptureHistory.h"
#include "HistoryTestSupport.h"
#include "TempFile.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

std::atomic<bool> armed{false};
std::atomic<int> attacks{0};
// The file the other user links in: one of the user's private files.
std::string privateFile;

// A temporary file's name is moved aside and a link to the private file put in its place.
void takeOver(int folder, const char *name)
{
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    if (std::strncmp(base, ".lumenframe-", 12) != 0 || !armed.exchange(false)) return;
    const std::string aside = std::string(name) + ".aside";
    ::syscall(SYS_renameat, folder, name, folder, aside.c_str());
    ::symlinkat(privateFile.c_str(), folder, name);
    ++attacks;
}

} // namespace

extern "C" int renameat2(int oldFolder, const char *oldName, int newFolder, const char *newName,
                         unsigned int flags) noexcept
{
    takeOver(oldFolder, oldName);
    return int(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, flags));
}

extern "C" int renameat(int oldFolder, const char *oldName, int newFolder, const char *newName) noexcept
{
    takeOver(oldFolder, oldName);
    return int(::syscall(SYS_renameat, oldFolder, oldName, newFolder, newName));
}

namespace {

const QDateTime kDate(QDate(2024, 1, 31), QTime(9, 30, 5), Qt::LocalTime);
const QString kName = QStringLiteral("Lumenframe 2024-01-31 at 09.30.05.png");
const QByteArray kSecret(6756, 's');

class RenameRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        QDir().mkpath(folder());
        ::chmod(QFile::encodeName(folder()).constData(), 0777);
        QDir().mkpath(scratch.path() + QStringLiteral("/mine"));
        privateFile = QFile::encodeName(scratch.path() + QStringLiteral("/mine/private.key")).toStdString();
        writeAll(QFile::decodeName(privateFile.c_str()), kSecret);
        ::chmod(privateFile.c_str(), 0600);
        attacks = 0;
    }
    void TearDown() override { armed = false; }

    QString folder() const { return scratch.path() + QStringLiteral("/shared"); }
    QString file(const QString &name) const { return folder() + QLatin1Char('/') + name; }

    QTemporaryDir scratch;
};

} // namespace

// The link moved onto the capture's name is not reported as the saved capture: the save fails with a
// message that names the file the capture was kept in, whole, under the next free name.
TEST_F(RenameRace, ACaptureTakenOverOnItsWayIsNeverReportedSaved)
{
    const QByteArray png = makePng(40, 30);
    const QUrl folderUrl = QUrl::fromLocalFile(folder());
    armed = true;
    const CaptureSaver::Outcome outcome = CaptureSaver::saveNow(png, kDate, folderUrl);
    ASSERT_EQ(attacks, 1);

    const QString kept = file(QStringLiteral("Lumenframe 2024-01-31 at 09.30.05 2.png"));
    EXPECT_EQ(outcome, CaptureSaver::Outcome::failed(QStringLiteral(
                           "Another file took its place; kept as Lumenframe 2024-01-31 at 09.30.05 2.png")));
    EXPECT_TRUE(QFileInfo(kept).isFile() && !QFileInfo(kept).isSymLink());
    EXPECT_EQ(readAll(kept), png);
    EXPECT_EQ(readAll(QFile::decodeName(privateFile.c_str())), kSecret);
    // A save afterwards goes as always.
    const CaptureSaver::Outcome next = CaptureSaver::saveNow(png, kDate, folderUrl);
    EXPECT_EQ(next, CaptureSaver::Outcome::saved(
                        QUrl::fromLocalFile(file(QStringLiteral("Lumenframe 2024-01-31 at 09.30.05 3.png")))));
}

// An edited picture is saved through save() itself, whose error the editor shows as it is: it names the
// file that holds the picture.
TEST_F(RenameRace, ASaveTakenOverOnItsWayNamesTheFileItWasKeptIn)
{
    const QByteArray png = makePng(20, 10);
    armed = true;
    try {
        CaptureSaver::save(png, kDate, QUrl::fromLocalFile(folder()));
        ADD_FAILURE() << "reported saved";
    } catch (const FileError &error) {
        const QString kept = file(QStringLiteral("Lumenframe 2024-01-31 at 09.30.05 2.png"));
        EXPECT_EQ(error.description(),
                  QStringLiteral("Another file took its place; kept as Lumenframe 2024-01-31 at 09.30.05 2.png"));
        EXPECT_EQ(readAll(kept), png);
    }
    ASSERT_EQ(attacks, 1);
}

// The history's record names the file that holds the capture, never the link moved onto its name.
TEST_F(RenameRace, AHistoryRecordNamesTheCaptureNotTheLink)
{
    CaptureHistoryStore store(QUrl::fromLocalFile(folder()), 60);
    const QByteArray png = makePng(12, 9);
    armed = true;
    const CaptureRecord record = store.add(png, 12, 9, CaptureRecord::Kind::area, std::nullopt, kDate);
    ASSERT_EQ(attacks, 1);

    const QString saved = store.url(record).toLocalFile();
    EXPECT_FALSE(QFileInfo(saved).isSymLink());
    EXPECT_EQ(readAll(saved), png);
    EXPECT_EQ(CaptureHistoryStore(QUrl::fromLocalFile(folder()), 60).records(), QList<CaptureRecord>{record});
}

// The index written over the old one in a rename: a link moved there in its place is not left as the
// index.
TEST_F(RenameRace, AnIndexTakenOverOnItsWayIsNotLeftAsTheIndex)
{
    CaptureHistoryStore store(QUrl::fromLocalFile(folder()), 60);
    const CaptureRecord record = store.add(makePng(12, 9), 12, 9, CaptureRecord::Kind::area, std::nullopt, kDate);
    armed = true;
    EXPECT_THROW(store.setUploadedURL(QUrl(QStringLiteral("https://i.cairnpost.test/a")), record.id), FileError);
    ASSERT_EQ(attacks, 1);
    // What went wrong is told; the next change writes the index again, as ours.
    store.setUploadedURL(QUrl(QStringLiteral("https://i.cairnpost.test/b")), record.id);
    EXPECT_FALSE(QFileInfo(file(QStringLiteral("index.json"))).isSymLink());
    EXPECT_EQ(CaptureHistoryStore(QUrl::fromLocalFile(folder()), 60).records(), store.records());
    EXPECT_EQ(readAll(QFile::decodeName(privateFile.c_str())), kSecret);
}

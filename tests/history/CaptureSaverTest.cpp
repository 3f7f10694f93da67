/*
 * Checks how captures get their file names and reach the disk without replacing anything. A date
 * and a time zone give the base name, numbering from 2 finds a free variant, and save writes the
 * bytes under it. saveInBackground does this on an executor and reports an Outcome, turning the
 * FileError that save throws into a line of text for the user. The saving tests share kDate, so
 * their files compete for the same name.
 */
#include "CaptureHistory.h"
#include "Executor.h"
#include "HistoryTestSupport.h"

#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cerrno>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Several threads, so that saves of the same second really race for their names.
Executor &savers()
{
    // Created on first use and never deleted, so no destructor has to stop its threads while the
    // program exits.
    static Executor *threads = new Executor(QStringLiteral("test saves"), 8);
    return *threads;
}

// Local time, because save takes no time zone and still has to arrive at kName on any machine. The
// 900 ms show that seconds are cut, not rounded: 5.9 becomes 05.
const QDateTime kDate(QDate(2024, 1, 31), QTime(9, 30, 5, 900), Qt::LocalTime);
const QString kName = QStringLiteral("Lumenframe 2024-01-31 at 09.30.05.png");

} // namespace

TEST(FileNaming, SaveNameUsesTheGivenTimeZone)
{
    const QDateTime utc(QDate(2024, 1, 31), QTime(9, 30, 5, 900), Qt::UTC);
    EXPECT_EQ(FileNaming::saveName(utc, QTimeZone::utc()), kName);
    // In January Berlin is one hour ahead of UTC and New York five behind, so 09.30 turns into
    // 10.30 and 04.30.
    EXPECT_EQ(FileNaming::saveName(utc, QTimeZone("Europe/Berlin")),
              QStringLiteral("Lumenframe 2024-01-31 at 10.30.05.png"));
    EXPECT_EQ(FileNaming::saveName(utc, QTimeZone("America/New_York")),
              QStringLiteral("Lumenframe 2024-01-31 at 04.30.05.png"));
}

TEST(FileNaming, UniqueUrlNumbersTakenNamesBeforeTheExtension)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/pics"));
    QSet<QString> taken;
    // Holds taken by reference, so names inserted between the calls below count at once.
    auto exists = [&taken](const QString &path) { return taken.contains(path); };

    EXPECT_EQ(FileNaming::uniqueURL(folder, kName, exists).toLocalFile(), QStringLiteral("/pics/") + kName);
    taken.insert(QStringLiteral("/pics/") + kName);
    EXPECT_EQ(FileNaming::uniqueURL(folder, kName, exists).toLocalFile(),
              QStringLiteral("/pics/Lumenframe 2024-01-31 at 09.30.05 2.png"));
    taken.insert(QStringLiteral("/pics/Lumenframe 2024-01-31 at 09.30.05 2.png"));
    EXPECT_EQ(FileNaming::uniqueURL(folder, kName, exists).toLocalFile(),
              QStringLiteral("/pics/Lumenframe 2024-01-31 at 09.30.05 3.png"));

    // The number goes before the last dot, so a.tar.gz splits into a.tar and gz. Number 1 stands
    // for the plain name and adds nothing.
    const struct {
        const char *name;
        int n;
        const char *numbered;
    } cases[] = {
        {"a.tar.gz", 4, "a.tar 4.gz"},
        {"notes", 2, "notes 2"},
        // A leading dot starts a hidden name, not an extension.
        {".hidden", 2, ".hidden 2"},
        {".hidden.png", 3, ".hidden 3.png"},
        {"a.png", 1, "a.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileNaming::numberedName(QString::fromUtf8(c.name), c.n), QString::fromUtf8(c.numbered)) << c.name;
}

TEST(CaptureSaver, SavingTwiceInOneSecondKeepsBothFiles)
{
    QTemporaryDir dir;
    // Neither Pictures nor Lumenframe exists yet, so the first save has to create both.
    const QUrl folder = QUrl::fromLocalFile(dir.path() + QStringLiteral("/Pictures/Lumenframe"));
    const QUrl first = CaptureSaver::save(makePng(2, 2, Qt::red), kDate, folder);
    const QUrl second = CaptureSaver::save(makePng(2, 2, Qt::blue), kDate, folder);

    EXPECT_EQ(first.fileName(), kName);
    EXPECT_EQ(second.fileName(), QStringLiteral("Lumenframe 2024-01-31 at 09.30.05 2.png"));
    // Relies on makePng giving the same bytes for the same arguments. The two colours make swapped
    // or overwritten contents show up.
    EXPECT_EQ(readAll(first.toLocalFile()), makePng(2, 2, Qt::red));
    EXPECT_EQ(readAll(second.toLocalFile()), makePng(2, 2, Qt::blue));
}

TEST(CaptureSaver, FiftyParallelSavesOfOneSecondGiveFiftyFiles)
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path() + QStringLiteral("/out"));
    constexpr int kSaves = 50;
    std::vector<QCoro::Task<CaptureSaver::Outcome>> tasks;
    QList<QByteArray> payloads;
    // Widths from 1 to 50 make each payload different. The tasks are all created before the first
    // wait so that the saves can overlap; waiting inside this loop would run them one by one.
    for (int i = 0; i < kSaves; ++i) {
        payloads.append(makePng(1 + i, 1));
        tasks.push_back(CaptureSaver::saveInBackground(savers(), payloads.last(), kDate, folder));
    }

    QSet<QString> files;
    for (int i = 0; i < kSaves; ++i) {
        const CaptureSaver::Outcome outcome = QCoro::waitFor(tasks[i]);
        ASSERT_TRUE(outcome.isSaved()) << outcome.message().toStdString();
        files.insert(outcome.url().toLocalFile());
        // Each file still holds what its own save wrote: nothing was replaced.
        EXPECT_EQ(readAll(outcome.url().toLocalFile()), payloads[i]) << i;
    }
    EXPECT_EQ(files.size(), kSaves);
    EXPECT_EQ(entries(folder.toLocalFile()).size(), kSaves); // no temporary files left
    EXPECT_TRUE(files.contains(folder.toLocalFile() + QLatin1Char('/') + kName));
    // The plain name counts as the first, so fifty saves without a gap use it and the numbers 2 to
    // 50.
    EXPECT_TRUE(files.contains(folder.toLocalFile() + QStringLiteral("/Lumenframe 2024-01-31 at 09.30.05 50.png")));
}

TEST(CaptureSaver, NeverWritesOverWhateverHasTheName)
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    // A dangling link and a folder count as taken just like a file.
    QFile::link(dir.path() + QStringLiteral("/missing"), dir.path() + QLatin1Char('/') + kName);
    QDir(dir.path()).mkdir(QStringLiteral("Lumenframe 2024-01-31 at 09.30.05 2.png"));
    // A check that follows links would report the dangling one as absent and take its name for
    // free. The link holds the plain name and the folder holds number 2, which makes 3 the first
    // free one.
    const QUrl saved = CaptureSaver::save(makePng(2, 2), kDate, folder);
    EXPECT_EQ(saved.fileName(), QStringLiteral("Lumenframe 2024-01-31 at 09.30.05 3.png"));
    EXPECT_TRUE(QFileInfo(dir.path() + QLatin1Char('/') + kName).isSymLink());
    // Writing through the link would have created its target.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/missing")));
}

TEST(CaptureSaver, FolderThatCannotBeCreatedGivesTheFailureText)
{
    QTemporaryDir home;
    ScopedEnv env("HOME", home.path().toLocal8Bit());
    // The file blocks the first case as a parent and the second as the folder itself. This fails
    // even for root, which missing permissions would not stop.
    writeAll(home.path() + QStringLiteral("/Pictures"), "a file, not a folder");
    struct Case {
        QString folder;
        QString text;
    };
    const Case cases[] = {
        {home.path() + QStringLiteral("/Pictures/Lumenframe"), QStringLiteral("Can't save into ~/Pictures/Lumenframe")},
        {home.path() + QStringLiteral("/Pictures"), QStringLiteral("Can't save into ~/Pictures")},
    };
    for (const Case &c : cases) {
        const QUrl folder = QUrl::fromLocalFile(c.folder);
        EXPECT_THROW(CaptureSaver::save(makePng(2, 2), kDate, folder), FileError);
        auto task = CaptureSaver::saveInBackground(savers(), makePng(2, 2), kDate, folder);
        EXPECT_EQ(QCoro::waitFor(task), CaptureSaver::Outcome::failed(c.text));
    }
}

TEST(CaptureSaver, FolderThatCannotBeWrittenGivesTheFailureTextAndLeavesNothing)
{
    QTemporaryDir home;
    ScopedEnv env("HOME", home.path().toLocal8Bit());
    const QUrl folder = QUrl::fromLocalFile(home.path() + QStringLiteral("/Pictures/Lumenframe"));
    QDir().mkpath(folder.toLocalFile());
    // The folder exists, but no file in it may grow past 16 bytes.
    withFileSizeLimit(16, [&] {
        // The signature and header chunk of a PNG already take 33 bytes, so the limit is hit while
        // writing. The wait stays inside the lambda so that the save ends while the limit still
        // holds.
        auto task = CaptureSaver::saveInBackground(savers(), makePng(64, 64), kDate, folder);
        EXPECT_EQ(QCoro::waitFor(task),
                  CaptureSaver::Outcome::failed(QStringLiteral("Can't save into ~/Pictures/Lumenframe")));
    });
    // A partial file left behind would look like a capture and keep its name taken.
    EXPECT_TRUE(entries(folder.toLocalFile()).isEmpty());
}

TEST(CaptureSaver, DescribeGivesOneLinePerKindOfFailure)
{
    ScopedEnv env("HOME", "/home/al");
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/al/Pictures/Lumenframe"));
    struct Case {
        int code;
        const char *text;
    };
    // Related codes share a text, and the one for a full disk leaves out the folder. EEXIST,
    // ENOTDIR, ENOENT and 0 get the general text.
    const Case cases[] = {
        {EACCES, "No permission to write to ~/Pictures/Lumenframe"},
        {EPERM, "No permission to write to ~/Pictures/Lumenframe"},
        {ENOSPC, "The disk is full"},
        {EDQUOT, "The disk is full"},
        {EROFS, "~/Pictures/Lumenframe is read-only"},
        {EEXIST, "Can't save into ~/Pictures/Lumenframe"},
        {ENOTDIR, "Can't save into ~/Pictures/Lumenframe"},
        {ENOENT, "Can't save into ~/Pictures/Lumenframe"},
        {0, "Can't save into ~/Pictures/Lumenframe"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CaptureSaver::describe(FileError(c.code, folder.toLocalFile(), QStringLiteral("write")), folder),
                  QString::fromUtf8(c.text))
            << c.code;
    // An exception other than FileError carries no error code to go by, so it gets the general
    // text too.
    EXPECT_EQ(CaptureSaver::describe(std::runtime_error("other"), folder),
              QStringLiteral("Can't save into ~/Pictures/Lumenframe"));
}

TEST(CaptureSaver, HomeIsShownAsTildeOnlyAtTheStartAndAtAFolderBoundary)
{
    struct Case {
        const char *home;
        const char *folder;
        const char *shown;
    };
    // The match must end at a folder boundary, or /home/alice would be shown as ~ice. A trailing
    // slash on HOME makes no difference, and a home of / shortens nothing, since each absolute
    // path begins with it.
    const Case cases[] = {
        {"/home/al", "/home/al/Pictures/Lumenframe", "~/Pictures/Lumenframe"},
        {"/home/al/", "/home/al/Pictures", "~/Pictures"},
        {"/home/al", "/home/al", "~"},
        {"/home/al", "/home/alice/Pictures", "/home/alice/Pictures"},
        {"/home/al", "/mnt/home/al/x", "/mnt/home/al/x"},
        {"/home/al", "/home/al/x/home/al", "~/x/home/al"},
        {"/", "/srv/shots", "/srv/shots"},
    };
    for (const Case &c : cases) {
        ScopedEnv env("HOME", c.home);
        EXPECT_EQ(CaptureSaver::shownFolder(QUrl::fromLocalFile(QString::fromUtf8(c.folder))),
                  QString::fromUtf8(c.shown))
            << c.home << " " << c.folder;
    }
}

TEST(FileNaming, CreateUniqueNeverEmptiesAnExistingFile)
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    // createUnique makes the file at once, which reserves the name before anything is recorded.
    // The file outlives the returned object, so the second call finds clip.mp4 taken and moves on
    // to number 2.
    const QUrl first = FileNaming::createUnique(folder, QStringLiteral("clip.mp4")).url();
    writeAll(first.toLocalFile(), "recorded");
    const QUrl second = FileNaming::createUnique(folder, QStringLiteral("clip.mp4")).url();
    EXPECT_EQ(first.fileName(), QStringLiteral("clip.mp4"));
    EXPECT_EQ(second.fileName(), QStringLiteral("clip 2.mp4"));
    EXPECT_EQ(readAll(first.toLocalFile()), QByteArray("recorded"));
    EXPECT_TRUE(QFile::exists(second.toLocalFile()));
    // Unlike save, createUnique does not create missing folders.
    EXPECT_THROW(FileNaming::createUnique(QUrl::fromLocalFile(dir.path() + QStringLiteral("/no/such")),
                                          QStringLiteral("clip.mp4")),
                 FileError);
}

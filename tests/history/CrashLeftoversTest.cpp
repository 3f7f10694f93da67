// What a process killed while saving leaves behind, and how the history and the saver clean it up
// without ever touching a file another process is still writing.
#include "CaptureHistory.h"
#include "HistoryTestSupport.h"
#include "TempFile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

const QString kIndex = QStringLiteral("index.json");

QStringList tempFilesIn(const QString &folder)
{
    QStringList found;
    for (const QString &name : entries(folder))
        if (TempFile::isTempName(name)) found.append(name);
    return found;
}

// A child process that writes a temporary file as a save does and is then killed before it could
// move the file into place or remove it.
void leaveTempFileOfAKilledWriter(const QString &folder, const QByteArray &bytes)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TempFile temp(folder, bytes);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
}

// A child process that has written its temporary file and waits, holding it, until it is told to
// move the file to `target`. Ended by its pid when the test is done with it.
class SlowWriter {
public:
    SlowWriter(const QString &folder, const QByteArray &bytes, const QString &target)
    {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            TempFile temp(folder, bytes);
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            if (::read(go[0], &c, 1) != 1) ::_exit(3);
            ::_exit(temp.moveTo(QFile::encodeName(target)) == 0 ? 0 : 4);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        char c = 0;
        m_ready = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~SlowWriter()
    {
        if (m_go >= 0) ::close(m_go);
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool ready() const { return m_pid > 0 && m_ready; }

    // Lets it finish; its exit code.
    int finish()
    {
        char c = 'g';
        if (::write(m_go, &c, 1) != 1) return -1;
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_ready = false;
    bool m_reaped = false;
};

class CrashLeftovers : public ::testing::Test {
protected:
    QString folder() const { return scratch.path() + QStringLiteral("/History"); }
    QUrl folderUrl() const { return QUrl::fromLocalFile(folder()); }
    QString file(const QString &name) const { return folder() + QLatin1Char('/') + name; }

    QTemporaryDir scratch;
};

} // namespace

TEST_F(CrashLeftovers, HistoryOfAKilledProcessOpensCleanAndLosesNothing)
{
    QList<CaptureRecord> listed;
    {
        CaptureHistoryStore store(folderUrl(), 60);
        for (int i = 0; i < 2; ++i)
            listed.prepend(store.add(makePng(5 + i, 4), 5 + i, 4, CaptureRecord::Kind::window, 2.0,
                                     QDateTime(QDate(2024, 1, 31), QTime(8, 30, i), Qt::UTC)));
    }
    // Killed while writing a capture, twice; and killed once between moving a capture in and
    // rewriting the index, which leaves a complete picture that no record lists.
    leaveTempFileOfAKilledWriter(folder(), makePng(640, 480));
    leaveTempFileOfAKilledWriter(folder(), makePng(320, 200));
    ASSERT_EQ(tempFilesIn(folder()).size(), 2);
    const QDateTime killedAt(QDate(2024, 1, 31), QTime(8, 45, 7), Qt::UTC);
    const QString unlisted = CaptureHistoryStore::fileName(killedAt, QUuid::createUuid());
    writeAll(file(unlisted), makePng(33, 22));
    // Not a capture of ours: neither adopted nor removed.
    writeAll(file(QStringLiteral("notes.txt")), "mine");

    CaptureHistoryStore store(folderUrl(), 60);
    EXPECT_TRUE(tempFilesIn(folder()).isEmpty()) << entries(folder()).join(u' ').toStdString();
    ASSERT_EQ(store.records().size(), 3);
    const CaptureRecord adopted = store.records().first();
    EXPECT_EQ(adopted.fileName, unlisted);
    EXPECT_EQ(adopted.date, killedAt);
    EXPECT_EQ(adopted.pixelWidth, 33);
    EXPECT_EQ(adopted.pixelHeight, 22);
    EXPECT_EQ(adopted.byteCount, makePng(33, 22).size());
    EXPECT_EQ(store.records().mid(1), listed);
    for (const CaptureRecord &record : store.records())
        EXPECT_FALSE(readAll(store.url(record).toLocalFile()).isEmpty()) << record.fileName.toStdString();
    EXPECT_EQ(readAll(file(QStringLiteral("notes.txt"))), "mine");

    // The adoption is written down: the next launch finds the same history.
    EXPECT_EQ(CaptureHistoryStore(folderUrl(), 60).records(), store.records());
}

TEST_F(CrashLeftovers, FilesWithACaptureNameThatAreNoPictureAreNeitherAdoptedNorTouched)
{
    QByteArray header = makePng(40, 30);
    const std::pair<const char *, QByteArray> cases[] = {
        {"text", "These are my notes, not a picture.\n"},
        {"empty", QByteArray()},
        {"signature only", header.left(8)},
        // Cut inside the header chunk, before the picture's size.
        {"truncated header", header.left(20)},
        {"header of another type", QByteArray("GIF89a\x28\x00\x1e\x00", 10)},
    };
    QDir().mkpath(folder());
    int second = 0;
    QStringList names;
    for (const auto &[what, bytes] : cases) {
        const QString name = CaptureHistoryStore::fileName(
            QDateTime(QDate(2024, 2, 1), QTime(9, 0, second++), Qt::UTC), QUuid::createUuid());
        writeAll(file(name), bytes);
        names << name;
    }

    for (int launch = 0; launch < 2; ++launch) {
        CaptureHistoryStore store(folderUrl(), 60);
        EXPECT_TRUE(store.records().isEmpty()) << "launch " << launch << ": " << store.records().first().fileName.toStdString();
        for (qsizetype i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(cases[i].first);
            ASSERT_TRUE(QFileInfo::exists(file(names[i])));
            EXPECT_EQ(readAll(file(names[i])), cases[i].second);
        }
    }
    EXPECT_FALSE(readAll(file(QStringLiteral("index.json"))).contains("capture-")) << "nothing written down";
}

TEST_F(CrashLeftovers, SaveIntoAFolderClearsTheLeftoversOfAKilledSave)
{
    QDir().mkpath(folder());
    leaveTempFileOfAKilledWriter(folder(), makePng(64, 64));
    ASSERT_EQ(tempFilesIn(folder()).size(), 1);

    const QUrl saved = CaptureSaver::save(makePng(2, 2), QDateTime::currentDateTime(), folderUrl());
    EXPECT_EQ(readAll(saved.toLocalFile()), makePng(2, 2));
    EXPECT_TRUE(tempFilesIn(folder()).isEmpty()) << entries(folder()).join(u' ').toStdString();
}

TEST_F(CrashLeftovers, AnotherProcessStillWritingKeepsItsTemporaryFile)
{
    QDir().mkpath(folder());
    const QString target = scratch.path() + QStringLiteral("/History/Lumenframe other.png");
    SlowWriter writer(folder(), makePng(90, 60), target);
    ASSERT_TRUE(writer.ready());
    const QStringList writing = tempFilesIn(folder());
    ASSERT_EQ(writing.size(), 1);

    // Both places that clean up run while the other process holds its file.
    CaptureSaver::save(makePng(2, 2), QDateTime::currentDateTime(), folderUrl());
    CaptureHistoryStore store(folderUrl(), 60);
    EXPECT_EQ(tempFilesIn(folder()), writing);

    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(readAll(target), makePng(90, 60));
    EXPECT_TRUE(tempFilesIn(folder()).isEmpty());
}

TEST_F(CrashLeftovers, FifoAsTheIndexOpensAnEmptyHistoryAtOnce)
{
    QDir().mkpath(folder());
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(kIndex)).constData(), 0600), 0);

    auto opening = std::async(std::launch::async, [&] { return CaptureHistoryStore(folderUrl(), 60).records(); });
    if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Free the reader stuck in open(), so the test fails instead of hanging.
        const int fd = ::open(QFile::encodeName(file(kIndex)).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        FAIL() << "opening the history waited on the FIFO";
    }
    EXPECT_TRUE(opening.get().isEmpty());

    // The next capture replaces it with a real index.
    CaptureHistoryStore store(folderUrl(), 60);
    const CaptureRecord added =
        store.add(makePng(3, 3), 3, 3, CaptureRecord::Kind::screen, std::nullopt, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(QFileInfo(file(kIndex)).isFile());
    EXPECT_EQ(CaptureHistoryStore::decodeIndex(readAll(file(kIndex))), QList<CaptureRecord>{added});
}

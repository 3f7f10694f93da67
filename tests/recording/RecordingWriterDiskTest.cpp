// The MP4 writer against its disk and its folder: a full disk, a folder deleted while recording, a read
// that fails while finishing, links planted where the recording goes, and the copy the launch sweep knows.

#include "MediaProbe.h"
#include "TestEnv.h"
#include "WriterFeed.h"
#include "WriterTime.h"

#include "CaptureSaver.h"
#include "Mp4FastStart.h"
#include "RecordingWriter.h"
#include "TempFile.h"
#include "recording/RecordingError.h"

#include "Await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;
using namespace lumenframe::test::writerTime;

// A file-size limit stands in for a full disk: writes past it fail as they would on a full disk.
TEST(RecordingWriter, AFullDiskStopsWithAClearMessageAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 250 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    std::atomic<int> failures = 0;
    QString reason;
    {
        RecordingWriter writer(file, RecordingPlan(640, 360), false);
        writer.onFailure = [&](QString r) {
            reason = r;
            ++failures;
        };
        feedPictures(writer, 0, 0, 300);
        const Outcome<RecordingOutput> outcome = runTask(writer.finish(10 * second));
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(outcome.errorAs<RecordingError>());
        EXPECT_EQ(outcome.errorAs<RecordingError>()->description(), "Couldn't save the recording: the disk is full");
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(reason, "the disk is full");
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_GT(decodedVideoSeconds(path), 1.0);
}

// The save folder deleted while recording: the writer still holds the file, and the finished recording
// goes back to its place, the folder made again. When the folder cannot be made again (a file took its
// name), the recording is not reported saved.
TEST(RecordingWriter, AFileWhoseFolderWasDeletedIsWrittenBackToItsPlace)
{
    struct Case {
        const char *name;
        bool folderBlocked;
    };
    for (const Case c : {Case{"folder deleted", false}, Case{"folder deleted, a file in its place", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Recordings");
        QDir().mkpath(folder);
        const CreatedFile file = emptyFile(dir, "Recordings/rec.mp4");
        const QString &path = file.path();
        RecordingWriter writer(file, RecordingPlan(320, 240), true);
        feedPictures(writer, 0, 0, 45);
        feedSound(writer, 0, 1.5);
        // Some of it reaches the file before the folder goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (c.folderBlocked) {
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        feedPictures(writer, 0, 45, 45);
        feedSound(writer, int64_t(1.5 * second), 1.5);
        const Outcome<RecordingOutput> outcome = runTask(writer.finish(3 * second));
        if (c.folderBlocked) {
            ASSERT_TRUE(outcome.errorAs<RecordingError>());
            EXPECT_EQ(outcome.errorAs<RecordingError>()->description(),
                      "Couldn't save the recording: its folder was deleted");
            continue;
        }
        ASSERT_TRUE(outcome.value) << (outcome.errorAs<RecordingError>()
                                           ? outcome.errorAs<RecordingError>()->description().toStdString()
                                           : std::string());
        EXPECT_EQ(outcome.value->url, QUrl::fromLocalFile(path));
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_EQ(outcome.value->bytes, QFileInfo(path).size());
        EXPECT_GT(outcome.value->bytes, 10000);
        EXPECT_NEAR(stream(probe(path), "video")["duration"].toString().toDouble(), 3.0, 0.04);
        EXPECT_FALSE(stream(probe(path), "audio").isEmpty());
        EXPECT_GT(decodedVideoSeconds(path), 2.9);
        // Nothing else is left in the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"rec.mp4"});
    }
}

namespace {

// A file read through a socket that fails after `failAfter` bytes, as a disk that stops answering does:
// the reader gets what came before, then "Connection reset by peer" (a socket closed with data it never
// read resets its peer), or, when the feeder falls `silent`, "Resource temporarily unavailable" once the
// reader's wait runs out.
class FailingReader {
public:
    FailingReader(QByteArray bytes, qsizetype failAfter, bool silent)
        : m_bytes(std::move(bytes)), m_failAfter(failAfter), m_silent(silent)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_ends) != 0) m_ends[0] = m_ends[1] = -1;
        if (m_silent) {
            const timeval wait{1, 0};
            ::setsockopt(m_ends[1], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        }
        m_feeder = std::thread([this] {
            for (qsizetype at = 0; at < m_failAfter;) {
                const ssize_t sent = ::send(m_ends[0], m_bytes.constData() + at,
                                            size_t(std::min<qsizetype>(4096, m_failAfter - at)), MSG_NOSIGNAL);
                if (sent <= 0) break;
                at += sent;
            }
            if (m_silent) return;
            // Left unread on the feeder's side, so closing it resets the reader's.
            (void)!::send(m_ends[1], "x", 1, MSG_NOSIGNAL);
            ::close(m_ends[0]);
            m_ends[0] = -1;
        });
    }
    ~FailingReader()
    {
        // A reader that gave up early must not leave the feeder waiting to send.
        if (m_ends[1] >= 0) ::shutdown(m_ends[1], SHUT_RDWR);
        if (m_feeder.joinable()) m_feeder.join();
        if (m_ends[0] >= 0) ::close(m_ends[0]);
        if (m_ends[1] >= 0) ::close(m_ends[1]);
    }
    // The reading end.
    int descriptor() const { return m_ends[1]; }

private:
    QByteArray m_bytes;
    qsizetype m_failAfter;
    bool m_silent;
    int m_ends[2] = {-1, -1};
    std::thread m_feeder;
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray contents(int descriptor)
{
    QByteArray bytes;
    char chunk[65536];
    for (ssize_t n; (n = ::pread(descriptor, chunk, sizeof chunk, bytes.size())) > 0;)
        bytes.append(chunk, n);
    return bytes;
}

// Where the top-level boxes of that type begin in an MP4's bytes.
QList<qsizetype> boxStarts(const QByteArray &mp4, const char type[4])
{
    QList<qsizetype> found;
    for (qsizetype at = 0; at + 8 <= mp4.size();) {
        const auto *header = reinterpret_cast<const uchar *>(mp4.constData() + at);
        const quint32 size = quint32(header[0]) << 24 | quint32(header[1]) << 16 | quint32(header[2]) << 8 | header[3];
        if (std::memcmp(header + 4, type, 4) == 0) found.append(at);
        // 0 and 1 (to the end, 64-bit sizes) are not written for boxes this small.
        if (size < 8) break;
        at += size;
    }
    return found;
}

} // namespace

// Reading the recording back for its final form fails part-way, or only at its very end, or the reader
// stops answering where a fragment begins (which the demuxer reports as the end of the file): the copy
// would be cut short, so the fragmented file stays as it was written and the recording is not reported
// saved.
TEST(RecordingWriter, AReadErrorWhileFinishingKeepsTheWholeFileAndSaysSo)
{
    const auto lastFragment = [](const QByteArray &mp4) {
        const QList<qsizetype> fragments = boxStarts(mp4, "moof");
        return fragments.size() >= 2 ? fragments.last() : -1;
    };
    struct Case {
        const char *name;
        std::function<qsizetype(const QByteArray &)> failAfter;
        bool silent;
        int error;
        const char *reason;
    };
    const Case cases[] = {
        {"reset part-way", [](const QByteArray &mp4) { return mp4.size() / 2; }, false, ECONNRESET,
         "Connection reset by peer"},
        {"reset at the very end", [](const QByteArray &mp4) { return mp4.size(); }, false, ECONNRESET,
         "Connection reset by peer"},
        {"silent where the last fragment begins", lastFragment, true, EAGAIN, "Resource temporarily unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const CreatedFile file = emptyFile(dir);
        const QString &path = file.path();
        RecordingWriter writer(file, RecordingPlan(320, 240), true);
        QByteArray written;
        Mp4FastStart::Result copied;
        qsizetype failAfter = -1;
        writer.fastStartCopy = [&](int from, int to, int64_t endFrame) {
            written = contents(from);
            failAfter = c.failAfter(written);
            FailingReader reader(written, failAfter, c.silent);
            copied = Mp4FastStart::copy(reader.descriptor(), to, endFrame);
            return copied;
        };
        feedPictures(writer, 0, 0, 120);
        feedSound(writer, 0, 4);
        const Outcome<RecordingOutput> outcome = runTask(writer.finish(4 * second));

        ASSERT_GT(failAfter, 0) << "a fragment a second";
        EXPECT_TRUE(copied.reading);
        EXPECT_EQ(copied.error, AVERROR(c.error));
        ASSERT_TRUE(outcome.errorAs<RecordingError>());
        EXPECT_EQ(outcome.errorAs<RecordingError>()->description(),
                  QStringLiteral("Couldn't save the recording: kept as recorded, since reading it back failed (%1)")
                      .arg(QLatin1String(c.reason)));
        ASSERT_GT(written.size(), 0);
        EXPECT_EQ(contents(path), written) << "the file is the one that was written, not a part of it";
        EXPECT_GE(boxOffset(path, "moof"), 0);
        EXPECT_GT(decodedVideoSeconds(path), 3.9);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rec.mp4"});
    }
}

// In a folder others can write to, what the recording's name leads to can change while it is recorded:
// the name swapped for a link once the file was made, or a link planted under the name an earlier finish
// wrote its copy to. Nothing a link leads to is ever written: the recording is whole, in a file of its
// own, under its name or, when a link holds that, the next free one.
TEST(RecordingWriter, ALinkSwappedInOrPlantedIsNeverWrittenThrough)
{
    struct Case {
        const char *name;
        bool swapName;
        bool plantCopyLink;
        const char *savedAs;
    };
    for (const Case c : {Case{"the name swapped for a link", true, false, "rec 2.mp4"},
                         Case{"a link planted for the copy", false, true, "rec.mp4"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("theirs");
        const QByteArray theirs = "a file the recording must not touch";
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        const CreatedFile file = emptyFile(dir);
        if (c.swapName) {
            ASSERT_EQ(::unlink(QFile::encodeName(file.path()).constData()), 0);
            ASSERT_TRUE(QFile::link(target, file.path()));
        }
        if (c.plantCopyLink) ASSERT_TRUE(QFile::link(target, dir.filePath(".rec.mp4.part")));

        RecordingWriter writer(file, RecordingPlan(320, 240), true);
        feedPictures(writer, 0, 0, 60);
        feedSound(writer, 0, 2);
        const Outcome<RecordingOutput> outcome = runTask(writer.finish(2 * second));

        EXPECT_EQ(contents(target), theirs);
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->url, QUrl::fromLocalFile(dir.filePath(c.savedAs)));
        const QString saved = outcome.value->url.toLocalFile();
        EXPECT_TRUE(QFileInfo(saved).isFile());
        EXPECT_FALSE(QFileInfo(saved).isSymLink());
        EXPECT_EQ(outcome.value->bytes, QFileInfo(saved).size());
        EXPECT_NEAR(stream(probe(saved), "video")["duration"].toString().toDouble(), 2.0, 0.04);
        EXPECT_NEAR(stream(probe(saved), "audio")["duration"].toString().toDouble(), 2.0, 0.1);
        EXPECT_GT(decodedVideoSeconds(saved), 1.9);
        EXPECT_LT(boxOffset(saved, "moov"), boxOffset(saved, "mdat"));
    }
}

// Another user who can write the save folder takes over the copy's temporary name just before it goes
// over the recording (a link to a private file, or a hard link to one): the link never takes the
// recording's place, the recording is kept as written, and the finish says so instead of a save.
TEST(RecordingWriter, ACopyTakenOverOnItsWayNeverReplacesTheRecording)
{
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "a hard link" : "a symbolic link");
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString secret = elsewhere.filePath("private.key");
        const QByteArray theirs(6756, 's');
        {
            QFile f(secret);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        ::chmod(QFile::encodeName(secret).constData(), 0600);
        RecordingWriter writer(emptyFile(dir), RecordingPlan(320, 240), false);
        int takenOver = 0;
        writer.fastStartCopy = [&](int from, int to, int64_t endFrame) {
            const Mp4FastStart::Result made = Mp4FastStart::copy(from, to, endFrame);
            for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
                if (!TempFile::isTempName(name)) continue;
                const QByteArray temp = QFile::encodeName(dir.filePath(name));
                ::rename(temp.constData(), (temp + ".aside").constData());
                const QByteArray to = QFile::encodeName(secret);
                takenOver += (hardLink ? ::link(to.constData(), temp.constData())
                                       : ::symlink(to.constData(), temp.constData())) == 0;
            }
            return made;
        };
        feedPictures(writer, 0, 0, 30);
        const Outcome<RecordingOutput> outcome = runTask(writer.finish(second));
        ASSERT_EQ(takenOver, 1);

        ASSERT_TRUE(outcome.errorAs<RecordingError>().has_value());
        EXPECT_EQ(outcome.errorAs<RecordingError>()->description(),
                  QStringLiteral(
                      "Couldn't save the recording: kept as recorded, since another file took the place of its copy"));
        const QString saved = dir.filePath("rec.mp4");
        EXPECT_FALSE(QFileInfo(saved).isSymLink());
        EXPECT_NE(contents(saved), theirs);
        EXPECT_GT(decodedVideoSeconds(saved), 0.9);
        EXPECT_EQ(contents(secret), theirs);
    }
}

// The finished recording carries the identity of the file at its name, for the upload to check.
TEST(RecordingWriter, TheFinishedRecordingNamesTheFileAtItsName)
{
    QTemporaryDir dir;
    RecordingWriter writer(emptyFile(dir), RecordingPlan(320, 240), false);
    feedPictures(writer, 0, 0, 30);
    const RecordingOutput output = await(writer.finish(second));
    const int fd = ::open(QFile::encodeName(output.url.toLocalFile()).constData(), O_RDONLY | O_NOFOLLOW);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_TRUE(output.file.matches(fd));
    EXPECT_EQ(output.file.inode(), quint64(st.st_ino));
    EXPECT_EQ(output.bytes, qint64(st.st_size));
    ::close(fd);
}

// The copy being made is one of the save folder's temporary files, held by its living writer: the sweep
// at the next launch removes it once a kill or the quit limit has ended that writer, and leaves it alone
// while the copy goes on.
TEST(RecordingWriter, TheCopyBeingMadeIsATemporaryFileTheLaunchSweepKnows)
{
    QTemporaryDir dir;
    RecordingWriter writer(emptyFile(dir), RecordingPlan(320, 240), false);
    QStringList during;
    bool sameFile = false;
    writer.fastStartCopy = [&](int from, int to, int64_t endFrame) {
        const Mp4FastStart::Result made = Mp4FastStart::copy(from, to, endFrame);
        CaptureSaver::removeLeftovers(QUrl::fromLocalFile(dir.path()));
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            if (TempFile::isTempName(name)) during << name;
        struct stat copy {};
        struct stat named {};
        sameFile = during.size() == 1 && ::fstat(to, &copy) == 0 &&
                   ::stat(QFile::encodeName(dir.filePath(during.value(0))).constData(), &named) == 0 &&
                   copy.st_ino == named.st_ino && copy.st_size > 0;
        return made;
    };
    feedPictures(writer, 0, 0, 30);
    await(writer.finish(second));

    EXPECT_EQ(during.size(), 1) << during.join(u' ').toStdString();
    EXPECT_TRUE(sameFile) << "the copy is written into that temporary file";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rec.mp4"});
}

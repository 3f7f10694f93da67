// The MP4 writer on synthetic pictures and sound, checked with ffprobe on the real files.

#include "MediaProbe.h"
#include "TestEnv.h"
#include "WriterTime.h"

#include "CaptureSaver.h"
#include "RecordingWriter.h"
#include "TempFile.h"
#include "recording/RecordingError.h"

#include "Await.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;
using namespace lumenframe::test::writerTime;

namespace {

// An empty file, as the recording controller creates it before the recorder starts.
CreatedFile emptyFile(const QTemporaryDir &dir, const QString &name = QStringLiteral("rec.mp4"))
{
    return CreatedFile::create(dir.filePath(name));
}

// Hands the writer `count` pictures at 30 fps from `origin` (a moving bar, so every picture differs),
// waiting for a free picture as a real source would not: tests want every picture written.
void feedPictures(RecordingWriter &writer, int64_t origin, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        AVFrame *frame = nullptr;
        while (!(frame = writer.takeFrame()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        av_frame_make_writable(frame);
        // Noise: the encoder spends the whole bit rate on it, as on a busy screen.
        uint32_t seed = uint32_t(i) * 2654435761u + 1;
        for (int y = 0; y < frame->height; ++y) {
            uint8_t *row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = uint8_t(16 + (seed >> 24) % 220);
            }
        }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < frame->height / 2; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, frame->width / 2);
        writer.appendVideo(frame, origin + int64_t(i) * second / 30);
    }
}

void feedSound(RecordingWriter &writer, int64_t from, double seconds, double frequency = 440)
{
    const int chunks = int(seconds * RecordingWriter::audioSampleRate / RecordingWriter::audioChunk);
    for (int c = 0; c < chunks; ++c) {
        std::vector<float> samples(RecordingWriter::audioChunk);
        for (int i = 0; i < RecordingWriter::audioChunk; ++i)
            samples[i] = 0.3f * std::sin((c * RecordingWriter::audioChunk + i) * 2 * M_PI * frequency / 48000);
        writer.appendAudio(std::move(samples),
                           from + int64_t(c) * RecordingWriter::audioChunk * second / RecordingWriter::audioSampleRate);
    }
}

} // namespace

TEST(RecordingWriter, WritesH264Bt709AndAacWithTheIndexAtTheFront)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(640, 360), true);
    const int64_t origin = 5 * second;
    feedSound(writer, origin - second / 2, 0.4); // before the first picture: dropped
    feedPictures(writer, origin, 0, 150);
    feedSound(writer, origin, 5);
    const RecordingOutput out = await(writer.finish(origin + 5 * second));

    EXPECT_EQ(out.url, QUrl::fromLocalFile(path));
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 360);
    EXPECT_NEAR(out.duration, 5.0, 0.001);
    EXPECT_EQ(out.bytes, QFileInfo(path).size());

    const QJsonObject info = probe(path);
    const QJsonObject video = stream(info, "video");
    EXPECT_EQ(video["codec_name"].toString(), "h264");
    EXPECT_EQ(video["profile"].toString(), "High");
    EXPECT_EQ(video["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(video["width"].toInt(), 640);
    EXPECT_EQ(video["height"].toInt(), 360);
    EXPECT_EQ(video["color_range"].toString(), "tv");
    EXPECT_EQ(video["color_space"].toString(), "bt709");
    EXPECT_EQ(video["color_primaries"].toString(), "bt709");
    EXPECT_EQ(video["color_transfer"].toString(), "bt709");
    EXPECT_EQ(video["has_b_frames"].toInt(), 0);
    EXPECT_EQ(video["r_frame_rate"].toString(), "30/1");
    EXPECT_EQ(video["nb_frames"].toString(), "150");
    EXPECT_NEAR(video["duration"].toString().toDouble(), 5.0, 0.04);

    const QJsonObject audio = stream(info, "audio");
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    EXPECT_EQ(audio["sample_rate"].toString(), "48000");
    EXPECT_EQ(audio["channels"].toInt(), 1);
    EXPECT_NEAR(audio["duration"].toString().toDouble(), 5.0, 0.1);

    const qint64 moov = boxOffset(path, "moov");
    const qint64 mdat = boxOffset(path, "mdat");
    ASSERT_GE(moov, 0);
    ASSERT_GE(mdat, 0);
    EXPECT_LT(moov, mdat);
    EXPECT_EQ(boxOffset(path, "moof"), -1);

    const QList<double> keys = keyFrameTimes(path);
    ASSERT_GE(keys.size(), 3);
    EXPECT_EQ(keys.first(), 0);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6);
    EXPECT_FALSE(QFile::exists(dir.filePath(".rec.mp4.part")));
}

TEST(RecordingWriter, AStillScreenAtTheEndLastsUntilTheStop)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    feedPictures(writer, 0, 0, 30);
    const RecordingOutput out = await(writer.finish(3 * second));
    EXPECT_NEAR(out.duration, 3.0, 1e-9);
    const QJsonObject video = stream(probe(path), "video");
    EXPECT_NEAR(video["duration"].toString().toDouble(), 3.0, 0.04);
    EXPECT_TRUE(stream(probe(path), "audio").isEmpty());
}

TEST(RecordingWriter, ALateFirstPictureIsShownFromTheStart)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    writer.startAt(0);
    // The first picture comes 0.4 s after the start.
    feedPictures(writer, 0, 12, 18);
    const RecordingOutput out = await(writer.finish(second));
    EXPECT_NEAR(out.duration, 1.0, 1e-9);
    const QJsonObject video = stream(probe(path), "video");
    EXPECT_NEAR(video["duration"].toString().toDouble(), 1.0, 0.04);
    EXPECT_EQ(video["nb_frames"].toString().toInt(), 18);
}

// Where the file will end is known before it is finished, so the sound can be read up to it: the stop on
// the picture grid, never before the last picture's own end.
TEST(RecordingWriter, TheEndIsKnownBeforeTheFinishAndIsWhereTheFileEnds)
{
    struct Case {
        const char *what;
        int pictures; // at 30 fps from 0
        int64_t stop;
        int64_t end;
    };
    const Case cases[] = {
        {"a stop on a picture's boundary", 30, second, second},
        {"a stop just after the last picture ends where that picture ends", 30, second * 29 / 30 + second / 100,
         second},
        {"a stop between grid points goes to the nearest", 30, second + second / 100, second},
        {"a stop long after the pictures is on the grid", 15, second * 2 + second / 100, second * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        RecordingWriter writer(emptyFile(dir), RecordingPlan(320, 240), false);
        EXPECT_EQ(writer.endTime(c.stop), c.stop) << "no picture yet: the stop itself";
        feedPictures(writer, 0, 0, c.pictures);
        const int64_t end = writer.endTime(c.stop);
        EXPECT_EQ(end, c.end);
        const RecordingOutput out = await(writer.finish(c.stop));
        EXPECT_NEAR(out.duration, double(end) / second, 1e-9);
    }
}

TEST(RecordingWriter, KeyFramesStayTwoSecondsApartWhenPicturesAreSkipped)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    // One picture every half second: 60 pictures would be 30 s apart.
    for (int i = 0; i < 16; ++i)
        feedPictures(writer, int64_t(i) * second / 2 - int64_t(i) * second / 30, i, 1);
    await(writer.finish(8 * second));
    const QList<double> keys = keyFrameTimes(path);
    ASSERT_GE(keys.size(), 4);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-6);
}

// How a sound source hands its chunks over: the chunk's stamp is its true time plus `late`
// nanoseconds (a read the scheduler held up; stamps are never early), and `lost` chunks never arrive.
struct SoundDelivery {
    const char *name;
    std::function<int64_t(int chunk)> late;
    std::function<bool(int chunk)> lost;
};

class SoundPlacement : public ::testing::TestWithParam<SoundDelivery> {};

TEST_P(SoundPlacement, ATonePlaysWithinAChunkOfWhenItWasHeard)
{
    const SoundDelivery &delivery = GetParam();
    constexpr int toneChunk = 47; // about 1 s in
    constexpr int chunks = 94;    // about 2 s
    const auto trueTime = [](int chunk) {
        return int64_t(chunk) * RecordingWriter::audioChunk * second / RecordingWriter::audioSampleRate;
    };
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    writer.startAt(0);
    feedPictures(writer, 0, 0, 60);
    for (int c = 0; c < chunks; ++c) {
        if (delivery.lost(c)) continue;
        std::vector<float> samples(RecordingWriter::audioChunk, 0.0f);
        if (c >= toneChunk) {
            for (int i = 0; i < RecordingWriter::audioChunk; ++i)
                samples[i] =
                    0.6f * float(std::sin(double(c * RecordingWriter::audioChunk + i) * 2 * M_PI * 1000 / 48000));
        }
        writer.appendAudio(std::move(samples), trueTime(c) + delivery.late(c));
    }
    await(writer.finish(2 * second));

    const double heard = double(trueTime(toneChunk)) / second;
    EXPECT_NEAR(audioOnset(path), heard, double(chunkTime) / second + 0.001) << delivery.name;
}

INSTANTIATE_TEST_SUITE_P(
    RecordingWriter, SoundPlacement,
    ::testing::Values(
        SoundDelivery{"on time", [](int) { return int64_t(0); }, [](int) { return false; }},
        // Every seventh read comes 90 ms late and every fifth 25 ms: the sound must not move.
        SoundDelivery{"late reads", [](int c) { return c % 7 == 3   ? 90 * ms
                                                       : c % 5 == 0 ? 25 * ms
                                                                    : int64_t(0); },
                      [](int) { return false; }},
        // The reading thread was held up for 170 ms, then read what had piled up at once.
        SoundDelivery{"a stall, then a burst",
                      [](int c) {
                          return c >= 38 && c <= 45 ? (45 - c) * RecordingWriter::audioChunk * second /
                                                              RecordingWriter::audioSampleRate +
                                                          5 * ms
                                                    : int64_t(0);
                      },
                      [](int) { return false; }},
        // The first read came 60 ms late and found five chunks waiting.
        SoundDelivery{"a late first read",
                      [](int c) {
                          return c <= 4 ? (4 - c) * RecordingWriter::audioChunk * second /
                                                  RecordingWriter::audioSampleRate +
                                              60 * ms
                                        : int64_t(0);
                      },
                      [](int) { return false; }},
        // The source lost five chunks (about 107 ms): silence fills in before the tone.
        SoundDelivery{"lost sound", [](int) { return int64_t(0); }, [](int c) { return c >= 5 && c < 10; }}),
    [](const ::testing::TestParamInfo<SoundDelivery> &info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        return name.toStdString();
    });

// The microphone reads until the newest sound it read was captured at soundNeededUntil(the file's end).
// Its first chunk stamped on time and every later one 900 samples late (less than a chunk, so taken as the
// scheduler's), the writer lays those right after each other, 900 samples before their time: the track
// must still reach the picture's end. The stop lies just before a picture's time, so the file ends at it.
TEST(RecordingWriter, SoundReadAsFarAsNeededReachesThePictureEndThoughLaidEarly)
{
    constexpr int64_t chunkTime = int64_t(RecordingWriter::audioChunk) * second / RecordingWriter::audioSampleRate;
    constexpr int64_t late = int64_t(900) * second / RecordingWriter::audioSampleRate;
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    writer.startAt(0);
    feedPictures(writer, 0, 0, 30);
    const int64_t stop = second - 2 * ms;
    const int64_t end = writer.endTime(stop);
    ASSERT_EQ(end, second);
    int64_t readUntil = 0;
    for (int c = 0; readUntil < RecordingWriter::soundNeededUntil(end); ++c) {
        const int64_t captured = int64_t(c) * RecordingWriter::audioChunk * second / RecordingWriter::audioSampleRate;
        const int64_t stamp = captured + (c == 0 ? 0 : late);
        writer.appendAudio(std::vector<float>(RecordingWriter::audioChunk, 0.1f), stamp);
        readUntil = stamp + chunkTime;
    }
    await(writer.finish(stop));

    const QJsonObject info = probe(path);
    const qsizetype picture = qsizetype(
        std::llround(stream(info, "video")["duration"].toString().toDouble() * RecordingWriter::audioSampleRate));
    const qsizetype heard = audioEnd(info);
    EXPECT_GE(heard, picture - 256) << "the sound ends " << picture - heard << " samples before the picture";
}

TEST(RecordingWriter, NoPictureMeansNothingWasRecordedAndNoFile)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    feedSound(writer, 0, 1);
    const Outcome<RecordingOutput> outcome = runTask(writer.finish(second));
    ASSERT_TRUE(outcome.errorAs<RecordingError>());
    EXPECT_EQ(outcome.errorAs<RecordingError>()->description(), "Nothing was recorded");
    EXPECT_FALSE(QFile::exists(path));
}

TEST(RecordingWriter, CancelDeletesTheFileEvenAfterPictures)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), false);
    feedPictures(writer, 0, 0, 20);
    writer.cancel();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(writer.takeFrame(), nullptr);
}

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

// The finished recording carries the device and inode of the file at its name, for the upload to check.
TEST(RecordingWriter, TheFinishedRecordingNamesItsFileByDeviceAndInode)
{
    QTemporaryDir dir;
    RecordingWriter writer(emptyFile(dir), RecordingPlan(320, 240), false);
    feedPictures(writer, 0, 0, 30);
    const RecordingOutput output = await(writer.finish(second));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(output.url.toLocalFile()).constData(), &st), 0);
    EXPECT_EQ(output.device, quint64(st.st_dev));
    EXPECT_EQ(output.inode, quint64(st.st_ino));
    EXPECT_EQ(output.bytes, qint64(st.st_size));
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

namespace {

// Upward zero crossings a second in `count` samples from `from` (the pitch of a pure tone).
double pitch(const QVector<float> &samples, qsizetype from, qsizetype count)
{
    int crossings = 0;
    for (qsizetype i = from; i < from + count && i + 1 < samples.size(); ++i)
        crossings += samples[i] <= 0 && samples[i + 1] > 0;
    return crossings * 48000.0 / double(count);
}

} // namespace

// Sound captured before the recording began (a 300 Hz tone) is not in the file: the track starts with
// the picture, with the 1000 Hz tone heard from then on.
TEST(RecordingWriter, SoundFromBeforeTheStartIsLeftOut)
{
    QTemporaryDir dir;
    const CreatedFile file = emptyFile(dir);
    const QString &path = file.path();
    RecordingWriter writer(file, RecordingPlan(320, 240), true);
    const int64_t origin = 5 * second;
    writer.startAt(origin);
    feedSound(writer, origin - second, 1.0, 300);
    feedPictures(writer, origin, 0, 60);
    feedSound(writer, origin, 2.0, 1000);
    await(writer.finish(origin + 2 * second));

    const QJsonObject info = probe(path);
    EXPECT_NEAR(stream(info, "audio")["start_time"].toString().toDouble(),
                stream(info, "video")["start_time"].toString().toDouble(), 0.025);
    EXPECT_NEAR(stream(info, "audio")["duration"].toString().toDouble(), 2.0, 0.05);
    const QVector<float> sound = audioSamples(path);
    ASSERT_GE(sound.size(), 48000);
    // From the first chunk on (the encoder's start-up aside), 1000 Hz and nothing of the 300 Hz tone.
    EXPECT_NEAR(pitch(sound, 2048, 4800), 1000, 25);
    EXPECT_NEAR(pitch(sound, 2048, 48000), 1000, 5);
}

// The microphone's own threads on a source that hands its sound over in blocks, into the real writer:
// where a tone that starts inside a block lands in the file.

#include "CreatedFile.h"
#include "MediaProbe.h"
#include "WriterTime.h"

#include "Microphone.h"
#include "RecordingWriter.h"

#include "Await.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;
using namespace lumenframe::test::writerTime;

namespace {

// A read that returns within a quarter of a chunk found its chunk already there: the microphone then
// takes it that the source has more to hand over at once.
constexpr int64_t bufferedWithin = chunkTime / 4;

// Sound in blocks of `perBlock` chunks from `origin`: the read of a block's first chunk waits until the
// block's last sample was captured, and each of the block's other chunks is there at once, as a sound server's
// client hands on what it already holds. A tone starts at sample `toneFrom`. With `holdFrom`, the read of
// that block waits until `release()` and then ends the stream, as a source that stopped delivering would.
class BlockSource {
public:
    struct Read {
        int64_t began;
        int64_t ended;
    };

    BlockSource(int64_t origin, int perBlock, int64_t toneFrom, int64_t holdFrom = -1)
        : m_origin(origin), m_block(int64_t(perBlock) * chunk), m_toneFrom(toneFrom), m_holdFrom(holdFrom)
    {
    }

    void release() { m_released = true; }

    int64_t captured(int64_t sample) const { return m_origin + sample * second / rate; }

    bool read(float *into, size_t count)
    {
        Read r{steadyNanoseconds(), 0};
        const int64_t first = m_next;
        m_next += int64_t(count);
        if (m_holdFrom >= 0 && first >= m_holdFrom * m_block) {
            while (!m_released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return false;
        }
        if (first % m_block == 0) {
            const int64_t due = captured(first + m_block);
            const timespec at{time_t(due / second), long(due % second)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
            }
        }
        for (size_t i = 0; i < count; ++i) {
            const int64_t index = first + int64_t(i);
            into[i] = index >= m_toneFrom ? 0.6f * float(std::sin(double(index) * 2 * M_PI * 1000 / rate)) : 0.0f;
        }
        r.ended = steadyNanoseconds();
        // A read of the block after its first that ends a quarter of a chunk after the one before it.
        if (first % m_block != 0 && !m_reads.empty() && r.ended - m_reads.back().ended >= bufferedWithin)
            m_heldUp = true;
        m_reads.push_back(r);
        return true;
    }

    // Every read so far; only while the microphone no longer reads.
    const std::vector<Read> &reads() const { return m_reads; }
    // Whether the machine held one of a block's quick reads up so far.
    bool heldUp() const { return m_heldUp; }
    // The first of a block's quick reads after its first whose read and the time around it (from the end
    // of the read before to the start of the one after) took a quarter of a chunk; the block's size when none
    // did.
    int firstHeldUp() const
    {
        const int block = int(m_block / chunk);
        for (int k = 1; k < block && size_t(k + 1) < m_reads.size(); ++k)
            if (m_reads[size_t(k + 1)].began - m_reads[size_t(k - 1)].ended >= bufferedWithin) return k;
        return block;
    }

private:
    int64_t m_origin;
    int64_t m_block;
    int64_t m_toneFrom;
    int64_t m_holdFrom;
    std::atomic<bool> m_released = false;
    int64_t m_next = 0;
    std::vector<Read> m_reads;
    std::atomic<bool> m_heldUp = false;
};

// A new file and its writer, the file's timeline starting now.
struct Recording {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("rec.mp4"));
    RecordingWriter writer{CreatedFile::create(path), RecordingPlan(320, 240), true};
    int64_t origin = steadyNanoseconds();

    Recording() { writer.startAt(origin); }
};

// Runs `attempt` on new recordings until three runs were clean (the machine held none of the block's quick
// reads up where it matters: whether a read waited is told by the clock), ten times at most. A fault that shows
// only when the microphone's threads meet in a certain order has three chances.
void cleanRuns(const std::function<bool(Recording &)> &attempt)
{
    constexpr int wanted = 3;
    int clean = 0;
    for (int n = 1; n <= 10 && clean < wanted; ++n) {
        SCOPED_TRACE(n);
        Recording recording;
        if (attempt(recording))
            ++clean;
        else
            std::printf("attempt %d: the machine held the block's reads up\n", n);
    }
    EXPECT_EQ(clean, wanted) << "the machine held the block's reads up in too many attempts";
}

// Black pictures, white from `white` on.
void feedPictures(RecordingWriter &writer, int64_t origin, int count, int white)
{
    for (int n = 0; n < count; ++n) {
        AVFrame *frame = nullptr;
        while (!(frame = writer.takeFrame()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        av_frame_make_writable(frame);
        std::memset(frame->data[0], n >= white ? 235 : 16, size_t(frame->linesize[0]) * size_t(frame->height));
        for (int p = 1; p < 3; ++p)
            std::memset(frame->data[p], 128, size_t(frame->linesize[p]) * size_t(frame->height / 2));
        writer.appendVideo(frame, origin + int64_t(n) * second / 30);
    }
}

} // namespace

// A block's chunks are stamped once the block's last read has bounded them, when the next read has to wait:
// stamped any earlier, while the block still comes in, only its first read bounds them, which came when the
// whole block had been captured, and the sound would land up to a block late. The tone starts a fifth into
// the first block of half a second, as a picture turns white, and must land with that picture.
//
// A quick read the machine held up for a quarter of a chunk hands the chunks before it on, stamped by the reads
// before it: the tone then lands as late as those reads bound it, never early. A run held up before or just
// after the tone's chunk proves nothing more, and is run again.
TEST(MicrophoneInBlocks, AToneInsideABlockLandsWhereItWasCaptured)
{
    constexpr int perBlock = 24;
    // The fourth picture's time.
    constexpr int white = 3;
    constexpr int64_t toneFrom = int64_t(white) * rate / 30;
    // The chunk the tone starts in: the block's read of that number returns it.
    constexpr int toneChunk = int(toneFrom / chunk);
    cleanRuns([&](Recording &recording) {
        RecordingWriter &writer = recording.writer;
        const QString &path = recording.path;
        const int64_t origin = recording.origin;
        // Pictures up to the stop, handed over at once: only the sound's timing is real here.
        feedPictures(writer, origin, 40, white);
        BlockSource source(origin, perBlock, toneFrom);
        std::unique_ptr<Microphone> microphone =
            Microphone::reading([&source](float *into, size_t count) { return source.read(into, count); });
        microphone->start(&writer);
        // Just before the 41st picture's time: the file ends there, and the sound up to it comes with the
        // third block.
        const int64_t stop = origin + 40 * second / 30 - 2 * ms;
        microphone->stopAt(writer.endTime(stop));
        await(writer.finish(stop));

        const std::vector<BlockSource::Read> &reads = source.reads();
        if (reads.size() <= size_t(perBlock)) {
            ADD_FAILURE() << "the third block was never read";
            return true;
        }
        // The first read the microphone may have taken for one that waited: the block's quick read the machine
        // held up, else the next block's first. The chunks read before it are stamped no later than the reads
        // before it bound them, and the last of those returned before it began.
        const int firstWait = source.firstHeldUp();
        const int64_t late = reads[size_t(firstWait)].began - source.captured(int64_t(firstWait) * chunk);
        const double picture = brightening(path, QRect(100, 80, 120, 80)).second;
        const double heard = audioOnset(path);
        std::printf("the picture turns white at %.4f s and the tone lands at %.4f s; the block's chunks up to read "
                    "%d were bounded %.1f ms late\n",
                    picture, heard, firstWait, double(late) / ms);
        EXPECT_GT(picture, 0);
        // A stamp is never early, however the machine ran.
        EXPECT_GE(heard, picture - 0.001) << "the tone lands " << (picture - heard) * 1000 << " ms early";
        // Held up before the tone's chunk was read, the block's first chunks are stamped loosely and the tone's
        // dropped to bring the track back; held up just after it, the bound is as loose as the fault's stamps.
        // Such a run proves nothing more.
        if (firstWait < toneChunk + 4) return false;
        // The track's chunks lie on a grid from the file's start, as this source's chunks do, and the first goes
        // to the grid point nearest its stamp. A bound carried back from a later read widens by one part in a
        // thousand of the time it is carried over (a source's clock may run apart), here from the held-up read
        // back to the tone's chunk.
        const int64_t widened = int64_t(firstWait - toneChunk) * chunkTime / 1000;
        const int64_t grid = (late + widened + chunkTime / 2) / chunkTime * chunkTime;
        EXPECT_LE(heard, picture + double(grid) / second + 0.001)
            << "the tone lands " << (heard - picture) * 1000 << " ms late";
        return true;
    });
}

// How many chunks' worth of the tone a file holds, by its energy.
double toneChunks(const QString &path)
{
    double energy = 0;
    for (const float sample : audioSamples(path))
        energy += double(sample) * sample;
    // The tone's amplitude is 0.6: its mean square is 0.18.
    return energy / 0.18 / chunk;
}

// A block's sound is in the file while the next block is still awaited: a recording killed then keeps it.
// Held until the next read returned, it would stay out of the file for as long as that read waits (two
// seconds for a source in blocks of two seconds, for ever for one that stopped delivering). As the pictures
// go on, the file holds every chunk of the block but the last two, which the encoder keeps until more come.
// Without the stamping thread none of them would be there.
//
// A quick read the machine held up for a quarter of a chunk hands the chunks before it on and stamps them
// loosely, so a run in which that happened proves nothing either way: it is run again.
TEST(MicrophoneInBlocks, ABlockIsInTheFileWhileTheNextIsAwaited)
{
    constexpr int perBlock = 24;
    cleanRuns([&](Recording &recording) {
        RecordingWriter &writer = recording.writer;
        const QString &path = recording.path;
        const int64_t origin = recording.origin;
        // The sound starts a quarter of a second into the file, clear of its first chunk.
        BlockSource source(origin + 250 * ms, perBlock, 0, 1);
        std::unique_ptr<Microphone> microphone =
            Microphone::reading([&source](float *into, size_t count) { return source.read(into, count); });
        microphone->start(&writer);
        // Pictures keep coming as the screen gives them, so the file's fragments keep closing.
        std::atomic<bool> stop = false;
        std::thread pictures([&] {
            for (int64_t n = 0; !stop; ++n) {
                const int64_t at = origin + n * second / 30;
                std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)));
                if (AVFrame *frame = writer.takeFrame()) {
                    av_frame_make_writable(frame);
                    for (int p = 0; p < 3; ++p)
                        std::memset(frame->data[p], p ? 128 : 16,
                                    size_t(frame->linesize[p]) * size_t(frame->height >> (p ? 1 : 0)));
                    writer.appendVideo(frame, at);
                }
            }
        });
        // However long the machine takes to get there; nothing more comes once the block is in.
        const int64_t giveUp = steadyNanoseconds() + 30 * second;
        double heard = 0;
        while ((heard = toneChunks(path)) < perBlock - 2.5 && !source.heldUp() && steadyNanoseconds() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
        pictures.join();
        source.release();
        microphone->stop();
        await(writer.finish(std::nullopt));

        EXPECT_EQ(source.reads().size(), size_t(perBlock));
        if (source.heldUp()) return false;
        std::printf("the file holds %.2f chunks of the block's %d while the next block is awaited\n", heard, perBlock);
        EXPECT_GE(heard, perBlock - 2.5) << "the block's sound is missing from the file";
        return true;
    });
}

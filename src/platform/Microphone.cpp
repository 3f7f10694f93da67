#include "Microphone.h"

#include "MicrophoneClock.h"
#include "RecordingWriter.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace lumenframe::platform {

struct Microphone::Stream {
    pa_simple *simple = nullptr;
    Reader read;
    ~Stream()
    {
        if (simple) pa_simple_free(simple);
    }
};

std::unique_ptr<Microphone> Microphone::open()
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = RecordingWriter::audioSampleRate;
    spec.channels = 1;
    // One fragment is one chunk, so a read returns as soon as a chunk was captured.
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(RecordingWriter::audioChunk * sizeof(float));
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    int error = 0;
    pa_simple *simple = pa_simple_new(nullptr, "Lumenframe", PA_STREAM_RECORD, nullptr, "Screen recording", &spec,
                                      nullptr, &attr, &error);
    if (!simple) return nullptr;
    auto stream = std::make_unique<Stream>();
    stream->simple = simple;
    stream->read = [simple](float *into, size_t count) {
        int error = 0;
        return pa_simple_read(simple, into, count * sizeof(float), &error) >= 0;
    };
    return std::unique_ptr<Microphone>(new Microphone(std::move(stream)));
}

std::unique_ptr<Microphone> Microphone::reading(Reader read)
{
    auto stream = std::make_unique<Stream>();
    stream->read = std::move(read);
    return std::unique_ptr<Microphone>(new Microphone(std::move(stream)));
}

Microphone::Microphone(std::unique_ptr<Stream> stream) : m_stream(std::move(stream)) {}

Microphone::~Microphone() { stop(); }

void Microphone::start(RecordingWriter *writer)
{
    m_stop = false;
    m_stopAt = 0;
    m_thread = std::thread([this, writer] { run(writer); });
}

void Microphone::stopAt(int64_t time)
{
    m_stopAt = time;
    join();
}

void Microphone::stop()
{
    m_stop = true;
    join();
}

void Microphone::join()
{
    if (m_thread.joinable()) m_thread.join();
}

void Microphone::run(RecordingWriter *writer)
{
    constexpr int64_t chunkNanoseconds =
        int64_t(RecordingWriter::audioChunk) * 1000000000 / RecordingWriter::audioSampleRate;
    // A read that returns sooner than this found its chunk already buffered.
    constexpr int64_t waitedAtLeast = chunkNanoseconds / 4;
    // How long after the stop time the sound up to it may take to come: a source delivering in blocks
    // hands over up to two seconds at once (PulseAudio's sine source: exactly two).
    constexpr int64_t latestBlock = int64_t(2500) * 1000000;
    MicrophoneClock clock(RecordingWriter::audioSampleRate);
    // The clock and the hand-over to the writer, shared with the thread below; chunks go to the writer in
    // the order they were captured.
    std::mutex mutex;
    std::condition_variable wake;
    // When the read under way began, or 0 between reads.
    int64_t readSince = 0;
    bool reading = true;
    auto hand = [writer](std::vector<MicrophoneClock::Chunk> chunks) {
        for (MicrophoneClock::Chunk &chunk : chunks)
            writer->appendAudio(std::move(chunk.samples), chunk.time);
    };
    // A read that has to wait means the source has handed over all it had: the chunks the clock holds are
    // bounded as well as they will ever be, and go to the file now rather than when the read returns. A
    // source delivering in blocks would otherwise keep a whole block (two seconds) out of the file until the
    // next one came, and a killed recording would lose it.
    std::thread stamper([&] {
        std::unique_lock lock(mutex);
        int64_t stampedFor = 0;
        while (reading) {
            if (readSince == 0 || readSince == stampedFor) {
                wake.wait(lock);
                continue;
            }
            const int64_t due = readSince + waitedAtLeast;
            const int64_t now = steadyNanoseconds();
            if (now < due) {
                wake.wait_for(lock, std::chrono::nanoseconds(due - now));
                continue;
            }
            stampedFor = readSince;
            hand(clock.flush());
        }
    });
    while (!m_stop) {
        std::vector<float> chunk(RecordingWriter::audioChunk);
        const int64_t asked = steadyNanoseconds();
        {
            std::lock_guard lock(mutex);
            readSince = asked;
        }
        wake.notify_one();
        const bool read = m_stream->read(chunk.data(), chunk.size());
        // The server's latency report is not used: for a sink's monitor it is the sink's own buffer, and
        // between timing updates it counts down from stale figures (measured: from ~600 ms to 0 by one
        // chunk per read), so taking it off stamped chunks early.
        const int64_t now = steadyNanoseconds();
        std::lock_guard lock(mutex);
        readSince = 0;
        if (!read) break;
        hand(clock.read(std::move(chunk), now, now - asked >= waitedAtLeast));
        const int64_t stopAt = m_stopAt;
        if (stopAt != 0 &&
            (clock.readUntil() >= RecordingWriter::soundNeededUntil(stopAt) || now - stopAt > latestBlock))
            break;
    }
    {
        std::lock_guard lock(mutex);
        reading = false;
        if (!m_stop) hand(clock.flush());
    }
    wake.notify_one();
    stamper.join();
}

} // namespace lumenframe::platform

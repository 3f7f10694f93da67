#pragma once

// The default PulseAudio source recorded as 48 kHz mono float chunks on a thread of its own. Each chunk
// goes to the writer as soon as it is stamped, while the next read still waits, so a killed recording
// loses no more sound than picture.

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace lumenframe::platform {

class RecordingWriter;

class Microphone {
public:
    // Opens the default source; nullptr when there is no sound server or no source. Blocks while
    // it talks to the server: call it off the interface thread.
    static std::unique_ptr<Microphone> open();
    // Reads the next `count` samples into `into`, waiting for the source as a sound server's read does;
    // false once the source is gone.
    using Reader = std::function<bool(float *into, size_t count)>;
    // A microphone on a source of the caller's rather than the sound server's: tests hand in sources whose
    // timing they know.
    static std::unique_ptr<Microphone> reading(Reader read);
    ~Microphone();
    Microphone(const Microphone &) = delete;
    Microphone &operator=(const Microphone &) = delete;

    // Starts handing the writer chunks of its chunk size, stamped with the monotonic clock.
    void start(RecordingWriter *writer);
    // Ends the thread once the writer has the sound captured up to `time` and a chunk past it, or a little
    // more than a source's longest block after it. A source that delivers every chunk at once ends within
    // two chunks (about 43 ms); one that delivers its sound in blocks, when the block that holds `time` comes.
    void stopAt(int64_t time);
    // Ends the thread, dropping what it holds; returns within one read.
    void stop();

private:
    struct Stream;
    explicit Microphone(std::unique_ptr<Stream> stream);
    void run(RecordingWriter *writer);
    void join();

    std::unique_ptr<Stream> m_stream;
    std::atomic<bool> m_stop = false;
    // The stop time on the monotonic clock, or none (0).
    std::atomic<int64_t> m_stopAt = 0;
    std::thread m_thread;
};

} // namespace lumenframe::platform

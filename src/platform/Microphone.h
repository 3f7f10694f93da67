#pragma once

// The default PulseAudio source recorded as 48 kHz mono float chunks on a thread of its own.

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace lumenframe::platform {

class RecordingWriter;

class Microphone {
public:
    // Opens the default source; nullptr when there is no sound server or no source. Blocks while
    // it talks to the server: call it off the interface thread.
    static std::unique_ptr<Microphone> open();
    ~Microphone();
    Microphone(const Microphone &) = delete;
    Microphone &operator=(const Microphone &) = delete;

    // Starts handing the writer chunks of its chunk size, stamped with the monotonic clock.
    void start(RecordingWriter *writer);
    // Ends the thread; returns within one chunk (about 21 ms).
    void stop();

private:
    struct Stream;
    explicit Microphone(std::unique_ptr<Stream> stream);
    void run(RecordingWriter *writer);

    std::unique_ptr<Stream> m_stream;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace lumenframe::platform

#pragma once

// A sine tone played into the test's sound server (the null sink, whose monitor is the default
// microphone), from a thread of its own. The whole tone is in the server before it starts to play: a
// player that fed it as it played would leave gaps wherever the loaded machine held its thread up, and
// the microphone would rightly record them.

#include <pulse/simple.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace lumenframe::test {

class Tone {
public:
    Tone()
    {
        pa_simple *probe = open(1024 * sizeof(float));
        m_ready = probe;
        if (probe) pa_simple_free(probe);
    }
    ~Tone()
    {
        if (thread.joinable()) thread.join();
    }
    Tone(const Tone &) = delete;
    Tone &operator=(const Tone &) = delete;

    bool ready() const { return m_ready; }
    // Plays `seconds` of a sine of `frequency` Hz; returns at once.
    void play(double seconds, double frequency = 1000)
    {
        if (thread.joinable()) thread.join();
        thread = std::thread([seconds, frequency] {
            std::vector<float> samples(size_t(seconds * 48000));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.6f * float(std::sin(double(i) * 2 * M_PI * frequency / 48000));
            const size_t bytes = samples.size() * sizeof(float);
            pa_simple *simple = open(bytes);
            if (!simple) return;
            int error = 0;
            pa_simple_write(simple, samples.data(), bytes, &error);
            pa_simple_drain(simple, &error);
            pa_simple_free(simple);
        });
    }

private:
    // A playback stream that starts once `bytes` are buffered. The server spends about half of the
    // asked buffer on the sink's own latency and takes it off the stream's, so twice the tone is asked
    // for; the sink still runs at the least latency any of its streams asks (the recording's).
    static pa_simple *open(size_t bytes)
    {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(2 * bytes + 4096);
        attr.prebuf = uint32_t(bytes);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        return pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, &attr, &error);
    }

    bool m_ready = false;
    std::thread thread;
};

} // namespace lumenframe::test

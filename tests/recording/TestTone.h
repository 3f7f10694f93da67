#pragma once

// A sine tone played into the test's sound server (the null sink, whose monitor is the default
// microphone), from a thread of its own.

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
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = 1024 * sizeof(float);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        simple = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, &attr, &error);
    }
    ~Tone()
    {
        if (thread.joinable()) thread.join();
        if (simple) pa_simple_free(simple);
    }
    Tone(const Tone &) = delete;
    Tone &operator=(const Tone &) = delete;

    bool ready() const { return simple; }
    // Plays `seconds` of a sine of `frequency` Hz; returns at once.
    void play(double seconds, double frequency = 1000)
    {
        if (thread.joinable()) thread.join();
        thread = std::thread([this, seconds, frequency] {
            std::vector<float> samples(size_t(seconds * 48000));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.6f * float(std::sin(double(i) * 2 * M_PI * frequency / 48000));
            int error = 0;
            pa_simple_write(simple, samples.data(), samples.size() * sizeof(float), &error);
            pa_simple_drain(simple, &error);
        });
    }

private:
    pa_simple *simple = nullptr;
    std::thread thread;
};

} // namespace lumenframe::test

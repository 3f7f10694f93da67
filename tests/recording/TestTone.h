#pragma once

// A sine tone played into the test's sound server (the null sink, whose monitor is the default
// microphone), from a thread of its own. The whole tone is in the server before it starts to play: a
// player that fed it as it played would leave gaps wherever the loaded machine held its thread up, and
// the microphone would rightly record them.
//
// Where the tone lies on the sink's own clock is asked of the server while it plays. That clock is the
// microphone's: the monitor hands on what the sink plays, sample by sample at the sink's rate. It is not
// always the moment the tone was sent: a null sink whose thread was held up catches up by playing the
// time it missed at once, and a tone that arrives meanwhile goes into that time, before it was sent
// (measured: a server held up for 100 ms just before the tone puts it 80-100 ms before it was sent).

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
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
        m_onset.reset();
        thread = std::thread([this, seconds, frequency] {
            std::vector<float> samples(size_t(seconds * rate));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.6f * float(std::sin(double(i) * 2 * M_PI * frequency / rate));
            m_onset = playAndTime(samples);
        });
    }
    // Once the tone has played: when its first sample played on the sink's clock, in nanoseconds of the
    // monotonic clock; nothing when the server never said.
    std::optional<int64_t> onset()
    {
        if (thread.joinable()) thread.join();
        return m_onset;
    }

private:
    static constexpr int rate = 48000;

    static pa_buffer_attr attributes(size_t bytes)
    {
        // A playback stream that starts once `bytes` are buffered. The server spends about half of the
        // asked buffer on the sink's own latency and takes it off the stream's, so twice the tone is asked
        // for; the sink still runs at the least latency any of its streams asks (the recording's).
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(2 * bytes + 4096);
        attr.prebuf = uint32_t(bytes);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        return attr;
    }
    static pa_sample_spec spec() { return {PA_SAMPLE_FLOAT32LE, rate, 1}; }

    static pa_simple *open(size_t bytes)
    {
        const pa_sample_spec format = spec();
        const pa_buffer_attr attr = attributes(bytes);
        int error = 0;
        return pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &format, nullptr, &attr, &error);
    }

    static int64_t nanoseconds(clockid_t clock)
    {
        timespec ts{};
        clock_gettime(clock, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    // Plays the samples to their end; returns the monotonic time of the first one on the sink's clock.
    static std::optional<int64_t> playAndTime(const std::vector<float> &samples)
    {
        pa_mainloop *loop = pa_mainloop_new();
        pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "tone");
        pa_stream *stream = nullptr;
        std::optional<int64_t> onset;
        // Runs the loop until `done` holds; false when the connection failed first.
        auto until = [&](auto done) {
            while (!done()) {
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
                if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return false;
                if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
            }
            return true;
        };
        auto finished = [&](pa_operation *operation) {
            if (!operation) return false;
            const bool ok = until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
            pa_operation_unref(operation);
            return ok;
        };
        const size_t bytes = samples.size() * sizeof(float);
        const pa_sample_spec format = spec();
        const pa_buffer_attr attr = attributes(bytes);
        bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
                  until([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
        if (ok) {
            stream = pa_stream_new(context, "tone", &format, nullptr);
            ok = stream && pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0 &&
                 until([&] { return pa_stream_get_state(stream) == PA_STREAM_READY; });
        }
        const auto *data = reinterpret_cast<const uint8_t *>(samples.data());
        for (size_t at = 0; ok && at < bytes;) {
            const size_t room = pa_stream_writable_size(stream);
            if (room == size_t(-1)) ok = false;
            else if (room == 0) ok = pa_mainloop_iterate(loop, 1, nullptr) >= 0;
            else {
                const size_t part = std::min(room, bytes - at);
                ok = pa_stream_write(stream, data + at, part, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
                at += part;
            }
        }
        // Asked a few times while the tone plays: each answer places it on the sink's clock, late by however
        // long the server took between measuring and answering, never early; the earliest is the closest.
        // The tone starts once the server has all of it, which a loaded machine may hold up for a while.
        const int64_t sent = nanoseconds(CLOCK_MONOTONIC);
        for (int asked = 0; ok && asked < 8 && nanoseconds(CLOCK_MONOTONIC) - sent < int64_t(10) * 1000000000;) {
            ok = finished(pa_stream_update_timing_info(stream, nullptr, nullptr));
            const pa_timing_info *info = ok ? pa_stream_get_timing_info(stream) : nullptr;
            if (info && info->read_index >= int64_t(bytes) / 2) break;
            if (info && info->read_index > 0) {
                ++asked;
                // At `timestamp` the sink was playing the sample `sink_usec` before the read index.
                const int64_t monotonicLessReal = nanoseconds(CLOCK_MONOTONIC) - nanoseconds(CLOCK_REALTIME);
                const int64_t at = (int64_t(info->timestamp.tv_sec) * 1000000 + info->timestamp.tv_usec) * 1000 +
                                   monotonicLessReal;
                const int64_t playing =
                    info->read_index / int64_t(sizeof(float)) * 1000000000 / rate - int64_t(info->sink_usec) * 1000;
                onset = std::min(onset.value_or(INT64_MAX), at - playing);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ok) finished(pa_stream_drain(stream, nullptr, nullptr));
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
        return onset;
    }

    bool m_ready = false;
    std::optional<int64_t> m_onset;
    std::thread thread;
};

} // namespace lumenframe::test

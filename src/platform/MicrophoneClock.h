#pragma once

// Stamps a sound source's chunks with the monotonic clock from the moments its reads returned.
//
// A sample was captured no later than the read that returned it, and samples come at the source's
// rate, so each read bounds the capture time of every sample of the stream, before and after its own;
// a chunk's stamp is the tightest of those bounds. So a stamp can be late, never early (the writer
// relies on that). Most sources hand over each chunk as it is captured, and a chunk's stamp is then
// "its read's return less one chunk". Some deliver their sound in blocks (a read waits for a block of up
// to two seconds, and the block's other chunks follow at once): the oldest chunk of a block arrives
// with the newest, and only the block's last read bounds it well. So chunks are held until a read has
// to wait again (the source had nothing more), and stamped then.

#include <cstdint>
#include <deque>
#include <vector>

namespace lumenframe::platform {

class MicrophoneClock {
public:
    struct Chunk {
        std::vector<float> samples;
        // When its first sample was captured, or a little later.
        int64_t time = 0;
    };

    // `rate` samples a second.
    explicit MicrophoneClock(int rate);

    // A chunk was read, the read returning at `now`; `waited` when the read had to wait for the source
    // (nothing was buffered). Returns the chunks stamped now, oldest first.
    std::vector<Chunk> read(std::vector<float> samples, int64_t now, bool waited);
    // Stamps and returns every chunk still held.
    std::vector<Chunk> flush();
    // The newest sample read so far was captured no later than this (0 before the first read).
    int64_t readUntil() const { return m_read == 0 ? 0 : bound(m_read); }

private:
    struct Held {
        std::vector<float> samples;
        int64_t first;
    };
    // The latest capture time of the boundary before sample `index` (samples since the first read).
    int64_t bound(int64_t index) const;

    int m_rate;
    bool m_anchored = false;
    int64_t m_anchorTime = 0;
    int64_t m_anchorIndex = 0;
    int64_t m_read = 0;
    std::deque<Held> m_held;
};

} // namespace lumenframe::platform

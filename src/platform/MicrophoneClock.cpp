#include "MicrophoneClock.h"

#include <cstdlib>

namespace lumenframe::platform {

namespace {

constexpr int64_t second = 1000000000;
// A source's clock may run apart from the monotonic clock; a bound carried over time widens by this
// much (one part in a thousand, far more than a sound card's drift), so it stays a bound.
constexpr int64_t driftDivisor = 1000;
// Chunks held at most (about four seconds at 48 kHz in chunks of 1024): a source that never makes a read
// wait still has its sound handed on.
constexpr size_t maxHeld = 200;

} // namespace

MicrophoneClock::MicrophoneClock(int rate) : m_rate(rate) {}

int64_t MicrophoneClock::bound(int64_t index) const
{
    const int64_t delta = (index - m_anchorIndex) * second / m_rate;
    return m_anchorTime + delta + std::llabs(delta) / driftDivisor;
}

std::vector<MicrophoneClock::Chunk> MicrophoneClock::read(std::vector<float> samples, int64_t now, bool waited)
{
    const int64_t first = m_read;
    m_read += int64_t(samples.size());
    // This read bounds every sample; it becomes the anchor when it is tighter than the anchor's bound.
    if (!m_anchored || now < bound(m_read)) {
        m_anchored = true;
        m_anchorTime = now;
        m_anchorIndex = m_read;
    }
    std::vector<Chunk> stamped;
    // The source had nothing buffered: what came before is bounded as well as it will ever be.
    if (waited || m_held.size() >= maxHeld) stamped = flush();
    m_held.push_back({std::move(samples), first});
    return stamped;
}

std::vector<MicrophoneClock::Chunk> MicrophoneClock::flush()
{
    std::vector<Chunk> stamped;
    stamped.reserve(m_held.size());
    for (Held &held : m_held)
        stamped.push_back({std::move(held.samples), bound(held.first)});
    m_held.clear();
    return stamped;
}

} // namespace lumenframe::platform

#pragma once

#include <cstdint>
#include <mutex>

namespace lumenframe::standin {

// The one bound on the request bodies held in memory at once, across every connection. A route that
// reads its body into memory first takes the body's announced length from here (and a request that
// finds too little left is refused unread); streamed bodies take nothing, as they go to disk as they
// arrive. Once nothing is held and enough has passed through since, the allocator is asked to hand
// its free memory back to the system: glibc keeps what threads freed in their arenas otherwise.
class BodyBudget {
public:
    explicit BodyBudget(std::int64_t bytes);

    // `bytes` taken from the budget; false (and nothing taken) when fewer are left.
    bool take(std::int64_t bytes);
    void giveBack(std::int64_t bytes);

private:
    const std::int64_t m_bytes;
    std::mutex m_mutex;
    std::int64_t m_held = 0;
    // Bytes held and given back since the allocator was last asked to trim.
    std::int64_t m_sinceTrim = 0;
};

} // namespace lumenframe::standin

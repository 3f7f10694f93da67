#include "BodyBudget.h"

#include <malloc.h>

namespace lumenframe::standin {

namespace {

// Below this, what the allocator keeps is not worth the walk over its arenas.
constexpr std::int64_t kTrimAfterBytes = 1024 * 1024;

} // namespace

BodyBudget::BodyBudget(std::int64_t bytes) : m_bytes(bytes) {}

bool BodyBudget::take(std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (bytes < 0 || bytes > m_bytes - m_held) return false;
    m_held += bytes;
    return true;
}

void BodyBudget::giveBack(std::int64_t bytes)
{
    bool trim = false;
    {
        std::lock_guard lock(m_mutex);
        m_held -= bytes;
        m_sinceTrim += bytes;
        if (m_held == 0 && m_sinceTrim >= kTrimAfterBytes) {
            m_sinceTrim = 0;
            trim = true;
        }
    }
    if (trim) ::malloc_trim(0);
}

} // namespace lumenframe::standin

#include "PendingSignIns.h"

#include "Crypto.h"

#include <algorithm>

namespace lumenframe::standin {

PendingSignIns::PendingSignIns(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

std::string PendingSignIns::add(const PendingAuthorization &pending, double now)
{
    const std::string requestId = crypto::randomToken(24);
    std::lock_guard lock(m_mutex);
    // Expired pages go first; when still full, the page closest to expiring makes room.
    while (!m_byExpiry.empty() && (m_byExpiry.begin()->first <= now || m_byId.size() >= m_capacity))
        eraseLocked(m_byId.find(m_byExpiry.begin()->second));
    m_byId.emplace(requestId, pending);
    m_byExpiry.emplace(pending.expiresAt, requestId);
    return requestId;
}

std::optional<PendingAuthorization> PendingSignIns::find(const std::string &requestId, double now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_byId.find(requestId);
    if (it == m_byId.end()) return std::nullopt;
    if (it->second.expiresAt <= now) {
        eraseLocked(it);
        return std::nullopt;
    }
    return it->second;
}

bool PendingSignIns::countFailure(const std::string &requestId, int maxAttempts)
{
    std::lock_guard lock(m_mutex);
    auto it = m_byId.find(requestId);
    if (it == m_byId.end()) return true;
    if (++it->second.failedAttempts < maxAttempts) return false;
    eraseLocked(it);
    return true;
}

bool PendingSignIns::take(const std::string &requestId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_byId.find(requestId);
    if (it == m_byId.end()) return false;
    eraseLocked(it);
    return true;
}

std::size_t PendingSignIns::size() const
{
    std::lock_guard lock(m_mutex);
    return m_byId.size();
}

void PendingSignIns::eraseLocked(std::map<std::string, PendingAuthorization>::iterator it)
{
    if (it == m_byId.end()) return;
    auto [first, last] = m_byExpiry.equal_range(it->second.expiresAt);
    for (auto e = first; e != last; ++e)
        if (e->second == it->first) {
            m_byExpiry.erase(e);
            break;
        }
    m_byId.erase(it);
}

} // namespace lumenframe::standin

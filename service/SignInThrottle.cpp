/*
 * Keeps a failure count and the time of the last taken try for each key. take() finds or creates
 * the entry, asks waitFor() for the delay still left and, when there is none, books the try as
 * failed; succeeded() then takes that booking back. The public methods share one mutex, and
 * waitFor() relies on its caller holding it.
 */
#include "SignInThrottle.h"

#include <algorithm>
#include <cmath>

namespace lumenframe::standin {

SignInThrottle::SignInThrottle(Policy policy) : m_policy(policy) {}

double SignInThrottle::waitFor(const Entry &entry, double now) const
{
    if (entry.failures < m_policy.freeTries) return 0;
    // With freeTries 3, firstDelay 2 and a larger maxDelay, three failures give 2 seconds, four
    // give 4.
    const double delay =
        std::min(m_policy.firstDelay * std::pow(2.0, entry.failures - m_policy.freeTries), m_policy.maxDelay);
    return std::max(0.0, entry.last + delay - now);
}

double SignInThrottle::take(const std::string &key, double now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it != m_entries.end() && it->second.last + m_policy.forgetAfter <= now) {
        m_entries.erase(it);
        it = m_entries.end();
    }
    if (it == m_entries.end()) {
        if (m_entries.size() >= m_policy.capacity) {
            std::erase_if(m_entries, [&](const auto &e) { return e.second.last + m_policy.forgetAfter <= now; });
            if (m_entries.size() >= m_policy.capacity) {
                auto idlest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
                    return a.second.last < b.second.last;
                });
                m_entries.erase(idlest);
            }
        }
        it = m_entries.emplace(key, Entry{}).first;
    }
    if (const double wait = waitFor(it->second, now); wait > 0) return wait;
    // Refused tries return above, so they neither raise the count nor restart the delay.
    ++it->second.failures;
    it->second.last = now;
    return 0;
}

void SignInThrottle::succeeded(const std::string &key, bool forgetAll)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    if (forgetAll || --it->second.failures <= 0) m_entries.erase(it);
}

void SignInThrottle::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace lumenframe::standin

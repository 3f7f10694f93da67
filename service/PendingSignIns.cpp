/*
 * Keeps the sign-in pages that wait for an answer, up to a fixed number. Three maps under one
 * mutex must stay in step: by id for lookup, by expiry for clearing old pages, and by address for
 * choosing what goes when full. A page enters as unshown, may move to shown, and leaves all three
 * through eraseLocked. Methods ending in Locked expect the caller to hold the mutex.
 */
#include "PendingSignIns.h"

#include "Crypto.h"

#include <algorithm>
#include <iterator>

namespace lumenframe::standin {

// At least 1, because the loop in add could never get below a capacity of 0.
PendingSignIns::PendingSignIns(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

std::string PendingSignIns::add(const PendingAuthorization &pending, double now, const std::string &address)
{
    const std::string requestId = crypto::randomToken(24);
    std::lock_guard lock(m_mutex);
    // Expired pages go first, so that no live page is dropped while an expired one takes up room.
    while (!m_byExpiry.empty() && m_byExpiry.begin()->first <= now)
        eraseLocked(m_byId.find(m_byExpiry.begin()->second));
    while (m_byId.size() >= m_capacity)
        makeRoomLocked();
    const std::uint64_t sequence = m_nextSequence++;
    m_byId.emplace(requestId, Entry{pending, address, sequence});
    m_byExpiry.emplace(pending.expiresAt, requestId);
    m_byAddress[address].unshown.emplace(sequence, requestId);
    return requestId;
}

void PendingSignIns::makeRoomLocked()
{
    // Counted over shown and unshown pages alike: an address cannot shelter its flood by showing its
    // own pages, which would leave another address's unshown page the first to go.
    auto largest = m_byAddress.end();
    for (auto it = m_byAddress.begin(); it != m_byAddress.end(); ++it)
        if (largest == m_byAddress.end() || it->second.size() > largest->second.size()) largest = it;
    if (largest == m_byAddress.end()) return;
    const Pages &pages = largest->second;
    // Unshown pages go before shown ones, newest first: with 4 and 9 unshown and 12 shown, 9 goes.
    const auto &tier = pages.unshown.empty() ? pages.shown : pages.unshown;
    eraseLocked(m_byId.find(std::prev(tier.end())->second));
}

bool PendingSignIns::markOpened(const std::string &requestId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_byId.find(requestId);
    if (it == m_byId.end()) return false;
    Entry &entry = it->second;
    if (entry.opened) return true;
    // Must precede the change of opened, which tells unlistLocked which list to search.
    unlistLocked(entry);
    entry.opened = true;
    m_byAddress[entry.address].shown.emplace(entry.sequence, requestId);
    return true;
}

std::optional<PendingAuthorization> PendingSignIns::find(const std::string &requestId, double now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_byId.find(requestId);
    if (it == m_byId.end()) return std::nullopt;
    if (it->second.pending.expiresAt <= now) {
        eraseLocked(it);
        return std::nullopt;
    }
    return it->second.pending;
}

bool PendingSignIns::countFailure(const std::string &requestId, int maxAttempts)
{
    std::lock_guard lock(m_mutex);
    auto it = m_byId.find(requestId);
    // An unknown page counts as out of tries.
    if (it == m_byId.end()) return true;
    if (++it->second.pending.failedAttempts < maxAttempts) return false;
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

void PendingSignIns::eraseLocked(std::map<std::string, Entry>::iterator it)
{
    if (it == m_byId.end()) return;
    // Pages can share an expiry time, so the id picks the right entry.
    auto [first, last] = m_byExpiry.equal_range(it->second.pending.expiresAt);
    for (auto e = first; e != last; ++e)
        if (e->second == it->first) {
            m_byExpiry.erase(e);
            break;
        }
    // Before the erase below, which destroys the entry.
    unlistLocked(it->second);
    m_byId.erase(it);
}

void PendingSignIns::unlistLocked(const Entry &entry)
{
    const auto pages = m_byAddress.find(entry.address);
    if (pages == m_byAddress.end()) return;
    (entry.opened ? pages->second.shown : pages->second.unshown).erase(entry.sequence);
    // Keeps addresses without pages from piling up.
    if (pages->second.size() == 0) m_byAddress.erase(pages);
}

} // namespace lumenframe::standin

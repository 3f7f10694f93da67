/*
 * Keeps unused tokens in three maps that must agree: by hash, by expiry and, for those with an
 * empty `sub`, by order of arrival. Each public call takes the one mutex, and the Locked helpers
 * rely on it being held. Removing single tokens goes through eraseLocked(), which keeps the maps
 * in step.
 */
#include "UploadTokens.h"

namespace lumenframe::standin {

UploadTokens::UploadTokens(std::size_t maxAnonymous) : m_maxAnonymous(maxAnonymous) {}

void UploadTokens::add(const std::string &hash, const UploadToken &token, double now)
{
    std::lock_guard lock(m_mutex);
    dropExpiredLocked(now);
    if (const auto it = m_tokens.find(hash); it != m_tokens.end()) eraseLocked(it);
    const std::uint64_t order = m_nextOrder++;
    m_tokens[hash] = Kept{token, order, m_expiries.emplace(token.expiresAt, hash)};
    if (!token.sub.empty()) return;
    m_anonymous.emplace(order, hash);
    // With a bound of 2, the third anonymous token pushes out the lowest order number.
    if (m_anonymous.size() > m_maxAnonymous) eraseLocked(m_tokens.find(m_anonymous.begin()->second));
}

std::optional<UploadToken> UploadTokens::take(const std::string &hash, const std::string &sub, double now)
{
    std::lock_guard lock(m_mutex);
    dropExpiredLocked(now);
    const auto it = m_tokens.find(hash);
    // Unknown, early, late or someone else's.
    if (it == m_tokens.end() || now < it->second.token.validAfter || now >= it->second.token.expiresAt ||
        it->second.token.sub != sub)
        return std::nullopt;
    const UploadToken token = it->second.token;
    eraseLocked(it);
    return token;
}

void UploadTokens::expireAll()
{
    std::lock_guard lock(m_mutex);
    m_tokens.clear();
    m_anonymous.clear();
    m_expiries.clear();
}

void UploadTokens::eraseLocked(std::map<std::string, Kept>::iterator it)
{
    // The other maps are cleaned first, because their keys are read from the entry that the last
    // line destroys.
    if (it->second.token.sub.empty()) m_anonymous.erase(it->second.order);
    m_expiries.erase(it->second.expiry);
    m_tokens.erase(it);
}

void UploadTokens::dropExpiredLocked(double now)
{
    // A token expiring at 100 is already gone when `now` is 100.
    while (!m_expiries.empty() && m_expiries.begin()->first <= now)
        eraseLocked(m_tokens.find(m_expiries.begin()->second));
}

} // namespace lumenframe::standin

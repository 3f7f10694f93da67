#pragma once

#include "Store.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumenframe::standin {

// The one-time upload tokens handed out and not used yet. They live in memory only: a token is good for
// minutes, and a client whose token a restart forgot is answered "Invalid Token", upon which it asks
// for another. So handing one out costs no write of the state file, however many are asked for, and a
// token is forgotten as soon as it is used or expires. Tokens asked for without a sign-in are bounded
// in number: beyond the bound the oldest of them gives way.
class UploadTokens {
public:
    explicit UploadTokens(std::size_t maxAnonymous);

    // Keeps `token` under its SHA-256 hex `hash`.
    void add(const std::string &hash, const UploadToken &token, double now);
    // The token, spent by this call, when it is known, good at `now` and asked for by the same sign-in
    // (`sub`, empty for none); nullopt (and the token left as it was) otherwise.
    std::optional<UploadToken> take(const std::string &hash, const std::string &sub, double now);
    // Every token handed out so far is refused from now on.
    void expireAll();

private:
    struct Kept {
        UploadToken token;
        std::uint64_t order = 0;
        std::multimap<double, std::string>::iterator expiry;
    };
    void eraseLocked(std::map<std::string, Kept>::iterator it);
    void dropExpiredLocked(double now);

    const std::size_t m_maxAnonymous;
    std::mutex m_mutex;
    std::map<std::string, Kept> m_tokens;
    // The anonymous tokens' hashes, oldest first.
    std::map<std::uint64_t, std::string> m_anonymous;
    // Tokens by when they expire, so expired ones go without a walk over all of them.
    std::multimap<double, std::string> m_expiries;
    std::uint64_t m_nextOrder = 0;
};

} // namespace lumenframe::standin

#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumenframe::standin {

struct PendingAuthorization {
    std::string clientId, redirectUri, state, challenge, scope;
    double expiresAt = 0;
    int failedAttempts = 0;
};

// Sign-in pages handed out and not answered yet, by request id. Kept in memory only and bounded in
// number and age: anyone may ask for a page without signing in, and writing each one to the state
// file would let them grow it, and slow every request, at will. A restart asks the user to start
// signing in again.
class PendingSignIns {
public:
    explicit PendingSignIns(std::size_t capacity);

    // Keeps it under a new request id, dropping the pages expired by `now`; when still full, the page
    // that expires first makes room.
    std::string add(const PendingAuthorization &pending, double now);
    // The page of that id unless it is unknown or has expired.
    std::optional<PendingAuthorization> find(const std::string &requestId, double now);
    // Counts a wrong password on the page; true when that used up its tries (the page is gone).
    bool countFailure(const std::string &requestId, int maxAttempts);
    // Ends the page once it is answered; false when it was already gone (answered at the same time).
    bool take(const std::string &requestId);
    std::size_t size() const;

private:
    void eraseLocked(std::map<std::string, PendingAuthorization>::iterator it);

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::map<std::string, PendingAuthorization> m_byId;
    std::multimap<double, std::string> m_byExpiry;
};

} // namespace lumenframe::standin

#pragma once

#include <cstddef>
#include <cstdint>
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
//
// When full, the address that holds the most pages gives one up: the newest of its pages no browser
// has shown (a browser fetches the page's stylesheet, see markOpened()), else its newest shown one. A
// flood of pages displaces its own latest pages, shown or not, never another address's pages; and
// from its own address, a page a person has in front of them or one opened before the flood only once
// the flood's unshown pages are gone.
class PendingSignIns {
public:
    explicit PendingSignIns(std::size_t capacity);

    // Keeps it under a new request id for the client at `address`, dropping the pages expired by
    // `now`, and when still full one page as above.
    std::string add(const PendingAuthorization &pending, double now, const std::string &address = {});
    // The page of that id unless it is unknown or has expired.
    std::optional<PendingAuthorization> find(const std::string &requestId, double now);
    // A browser has shown the page (it fetched what the page refers to); false when it is unknown.
    bool markOpened(const std::string &requestId);
    // Counts a wrong password on the page; true when that used up its tries (the page is gone).
    bool countFailure(const std::string &requestId, int maxAttempts);
    // Ends the page once it is answered; false when it was already gone (answered at the same time).
    bool take(const std::string &requestId);
    std::size_t size() const;

private:
    struct Entry {
        PendingAuthorization pending;
        std::string address;
        std::uint64_t sequence = 0;
        bool opened = false;
    };
    // An address's pages in the order they were handed out, those not shown yet and those shown.
    struct Pages {
        std::map<std::uint64_t, std::string> unshown, shown;
        std::size_t size() const { return unshown.size() + shown.size(); }
    };

    void unlistLocked(const Entry &entry);
    void eraseLocked(std::map<std::string, Entry>::iterator it);
    void makeRoomLocked();

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_byId;
    std::multimap<double, std::string> m_byExpiry;
    std::map<std::string, Pages> m_byAddress;
    std::uint64_t m_nextSequence = 0;
};

} // namespace lumenframe::standin

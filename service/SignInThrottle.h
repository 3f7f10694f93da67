#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace lumenframe::standin {

// Tries of a password counted per key (an account's e-mail, a client's address) across sign-in
// pages: the first `freeTries` are free; after that each try must wait a delay that doubles with
// every further failure, up to `maxDelay`. A key forgets its failures `forgetAfter` seconds after
// the last one. Bounded in memory: when full, the key idle longest is forgotten.
class SignInThrottle {
public:
    struct Policy {
        int freeTries;
        double firstDelay, maxDelay, forgetAfter;
        std::size_t capacity;
    };
    explicit SignInThrottle(Policy policy);

    // Takes a try for the key, counted as failed until succeeded() says otherwise, so that tries sent
    // at once cannot all slip in before the first failure is counted. 0 when taken; otherwise the
    // seconds the key must still wait, and nothing is taken.
    double take(const std::string &key, double now);
    // The try taken was right: forgets the key's failures, or (`forgetAll` false) only that try.
    void succeeded(const std::string &key, bool forgetAll);
    void clear();

private:
    struct Entry {
        int failures = 0;
        double last = 0;
    };
    double waitFor(const Entry &entry, double now) const;

    const Policy m_policy;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

} // namespace lumenframe::standin

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace lumenframe::standin {

// Bounds what a connection may take before it has said what it wants. Every connection gets a
// deadline for its TLS handshake and its request's headers; one that has not finished them by then
// is shut down, however steadily it trickles bytes (a read timeout restarts with every byte). And one
// address keeps only so many connections in that phase at once: a newcomer beyond that ends the
// address's oldest one, so a flood of slow connections cannot hold every thread, while the newest
// (a real client's, which finishes its handshake in milliseconds) is let in.
//
// Each connection is served on a thread of its own; begin() is called on that thread as the
// handshake starts, headersRead() and answered() on the same thread, end() once it is gone.
class ConnectionGuard {
public:
    struct Limits {
        std::chrono::milliseconds headDeadline;
        // A kept-alive connection waits this long for its next request, then has the head deadline.
        std::chrono::milliseconds idleDeadline;
        std::size_t perAddress;
    };

    explicit ConnectionGuard(Limits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;

    // A new connection on socket `fd`; its id for the calls below (0 when it could not be watched).
    std::uint64_t begin(int fd);
    // Its request's headers are in: no deadline until the answer is sent.
    void headersRead(std::uint64_t id);
    // Its answer is sent; the next request on it has the idle and head deadlines again.
    void answered(std::uint64_t id);
    void end(std::uint64_t id);

    // The connection being served on this thread (0: none).
    static std::uint64_t current();
    static void setCurrent(std::uint64_t id);

private:
    using Clock = std::chrono::steady_clock;
    struct Watched {
        int fd = -1; // our own duplicate, so the number is never reused while we may shut it down
        std::string address;
        Clock::time_point deadline = Clock::time_point::max();
        bool inHead = true;
    };

    void armLocked(std::uint64_t id, Watched &watched, Clock::time_point deadline);
    void leaveHeadLocked(std::uint64_t id, Watched &watched);
    void shutDownLocked(std::uint64_t id, Watched &watched);
    void reap();

    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Watched> m_watched;
    std::multimap<Clock::time_point, std::uint64_t> m_deadlines;
    // Connections still in their head, by address, oldest first (ids grow with time).
    std::map<std::string, std::set<std::uint64_t>> m_inHead;
    std::uint64_t m_nextId = 1;
    bool m_stopping = false;
    std::thread m_reaper;
};

} // namespace lumenframe::standin

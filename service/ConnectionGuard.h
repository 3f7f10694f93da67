#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lumenframe::standin {

// Bounds what a connection may take before it has said what it wants, and how slowly it may send
// its body. Every request gets a deadline for its head (on a new connection, the TLS handshake too);
// one that has not finished it by then is shut down, however steadily it trickles bytes (a read
// timeout restarts with every byte). A body then gets a deadline of its own by its size, so a client
// that announces a large body and sends a byte now and then is cut as well.
//
// Connections in their head phase (a new connection, or a kept-alive one waiting for or receiving its
// next request) are also bounded in number, per address and overall: a newcomer beyond either bound
// ends the oldest one in that phase, so a flood of slow connections cannot hold every thread, while
// the newest (a real client's, which sends its head in milliseconds) is let in.
//
// Each connection is served on a thread of its own; begin() is called on that thread as the
// handshake starts, the other calls on the same thread, end() once it is gone.
class ConnectionGuard {
public:
    struct Limits {
        std::chrono::milliseconds headDeadline;
        // A kept-alive connection waits this long for its next request, then has the head deadline.
        std::chrono::milliseconds idleDeadline;
        // A body has this long plus its size at the floor rate.
        std::chrono::milliseconds bodyGrace;
        std::int64_t bodyFloorBytesPerSecond;
        std::size_t perAddress;
        std::size_t overall;
    };

    explicit ConnectionGuard(Limits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;

    // A new connection on socket `fd`; its id for the calls below (0 when it could not be watched).
    std::uint64_t begin(int fd);
    // Its request's head is in; the body of `bodyBytes` (0: none) is awaited under its deadline.
    void headersRead(std::uint64_t id, std::int64_t bodyBytes);
    // A body of `bodyBytes` is read from now on, under its deadline.
    void awaitBody(std::uint64_t id, std::int64_t bodyBytes);
    // The body is in (or is not being read): no deadline until the answer is sent.
    void bodyRead(std::uint64_t id);
    // Its answer is sent; the connection waits for its next request, in its head phase again.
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
        // When it entered its head phase, in order (0: not in it).
        std::uint64_t headSince = 0;
    };

    void armLocked(std::uint64_t id, Watched &watched, Clock::time_point deadline);
    // The deadline for a body of `bodyBytes` from now (none for no body).
    void armBodyLocked(std::uint64_t id, Watched &watched, std::int64_t bodyBytes);
    void enterHeadLocked(std::uint64_t id, Watched &watched);
    void leaveHeadLocked(Watched &watched);
    void shutDownLocked(std::uint64_t id, Watched &watched);
    Watched *findLocked(std::uint64_t id);
    void reap();

    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Watched> m_watched;
    std::multimap<Clock::time_point, std::uint64_t> m_deadlines;
    // Connections in their head phase, oldest first: by address, and all of them.
    std::map<std::string, std::map<std::uint64_t, std::uint64_t>> m_inHead;
    std::map<std::uint64_t, std::uint64_t> m_allInHead;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_nextHeadSince = 1;
    bool m_stopping = false;
    std::thread m_reaper;
};

} // namespace lumenframe::standin

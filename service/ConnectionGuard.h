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

// Bounds what a connection may take while the server waits on it. Every request gets a deadline for
// its head (on a new connection, the TLS handshake too); one that has not finished it by then is shut
// down, however steadily it trickles bytes (a read timeout restarts with every byte). A body then has
// a short grace, after which it must keep arriving at a floor rate on average: its deadline moves on
// with the bytes actually received, never with what the request announces.
//
// An answer is bounded the same way: it has the grace plus a second for every floor's worth of its
// length to be taken by the client, so a reader that takes a few bytes now and then cannot hold its
// thread for long.
//
// Connections the server waits on (in their head phase: a new connection, or a kept-alive one waiting
// for or receiving its next request; in their body phase; or while their answer is taken) are also
// bounded in number, per address and overall, so slow connections cannot hold every thread. A
// newcomer beyond the bound of its address ends that address's oldest connection in its head phase
// (else its oldest answer, else its oldest body), so a request already sending its body outlives a
// flood of heads and slow readers. Beyond the overall bound the same is ended at the address that
// holds the most: a flood from many addresses ends its own connections, not the one of a real client,
// which becomes the oldest within milliseconds. A request that carries valid credentials is never
// ended for others: every local client shares one address, and a flood without credentials from it
// must not cut a signed-in upload.
//
// Each connection is served on a thread of its own; begin() is called on that thread as the
// handshake starts, the other calls on the same thread (received() as bytes are read), end() once it
// is gone.
class ConnectionGuard {
public:
    struct Limits {
        std::chrono::milliseconds headDeadline;
        // A kept-alive connection waits this long for its next request, then has the head deadline.
        std::chrono::milliseconds idleDeadline;
        // A body has this long, plus a second for every `bodyFloorBytesPerSecond` bytes received; an
        // answer the same by its length.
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
    // `bytes` have been read from its socket.
    void received(std::uint64_t id, std::size_t bytes);
    // Its request's head is in; a body, when it has one, is awaited from now on. A request that carries
    // valid credentials (`trusted`) is never ended to make room, until its answer is taken.
    void headersRead(std::uint64_t id, bool withBody, bool trusted = false);
    // Its body is read from now on.
    void awaitBody(std::uint64_t id);
    // Its body waits while the server itself takes its time: no deadline, but it still counts as a
    // connection in its body phase.
    void holdBody(std::uint64_t id);
    // The body is in (or is not being read): no deadline until the answer is sent.
    void bodyRead(std::uint64_t id);
    // Its answer, `bytes` long, is being sent; with `bounded` false (an answer the server itself paces)
    // it has no deadline, but still counts.
    void answering(std::uint64_t id, std::uint64_t bytes, bool bounded);
    // Its answer is sent; the connection waits for its next request, in its head phase again.
    void answered(std::uint64_t id);
    // Its answer is sent and was its last: it is shut down at once.
    void closeNow(std::uint64_t id);
    void end(std::uint64_t id);

    // The connection being served on this thread (0: none).
    static std::uint64_t current();
    static void setCurrent(std::uint64_t id);

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Served, Head, Body, Answer };
    struct Watched {
        int fd = -1; // our own duplicate, so the number is never reused while we may shut it down
        std::string address;
        bool shut = false; // shut down: it only waits for its thread to end it
        bool trusted = false; // its request carries valid credentials
        Phase phase = Phase::Served;
        // When it entered its phase, in order.
        std::uint64_t since = 0;
        Clock::time_point deadline = Clock::time_point::max();
        std::uint64_t received = 0;
        // Its body's read began then, with this much received before.
        Clock::time_point bodyStart;
        std::uint64_t receivedBeforeBody = 0;
    };
    // An address's connections the server waits on, each phase oldest first.
    struct Waiting {
        std::map<std::uint64_t, std::uint64_t> heads, answers, bodies;
        std::size_t size() const { return heads.size() + answers.size() + bodies.size(); }
        std::map<std::uint64_t, std::uint64_t> &of(Phase phase)
        {
            return phase == Phase::Head ? heads : phase == Phase::Answer ? answers : bodies;
        }
    };

    void armLocked(std::uint64_t id, Watched &watched, Clock::time_point deadline);
    // How long a body or an answer of `bytes` may take: the grace, and a second per floor's worth.
    Clock::duration allowanceFor(std::uint64_t bytes) const;
    // Until when the body may take, by what it has sent so far.
    Clock::time_point bodyDeadlineLocked(const Watched &watched) const;
    void enterLocked(std::uint64_t id, Watched &watched, Phase phase);
    void leaveLocked(Watched &watched);
    // The connection the address gives up: its oldest head other than `newcomer`, else its oldest
    // answer, else its oldest body; never one whose request carries credentials (0: none).
    std::uint64_t victimLocked(const Waiting &waiting, std::uint64_t newcomer) const;
    void shutDownLocked(std::uint64_t id, Watched &watched);
    Watched *findLocked(std::uint64_t id);
    void reap();

    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Watched> m_watched;
    std::multimap<Clock::time_point, std::uint64_t> m_deadlines;
    std::map<std::string, Waiting> m_waiting;
    std::size_t m_waitingCount = 0;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_nextSince = 1;
    bool m_stopping = false;
    std::thread m_reaper;
};

} // namespace lumenframe::standin

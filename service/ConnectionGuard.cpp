/*
 * Tracks each served connection through its head, body and answer phases and cuts off those that
 * outlast a deadline or exceed the bounds on their number. One round runs through headersRead(),
 * bodyRead() and answering(), then answered() starts the next one or closeNow() stops it. The
 * serving threads share one mutex-guarded state with a reaper thread: m_watched owns the entries,
 * m_deadlines orders them by expiry, m_waiting groups the counted ones by address. Helpers named
 * ...Locked expect m_mutex to be held. Cutting off only shuts the socket down; the entry stays
 * until end() or the destructor.
 */
#include "ConnectionGuard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace lumenframe::standin {

namespace {

thread_local std::uint64_t currentConnection = 0;

// The port is left out, so all connections from one address share a key in m_waiting. When the
// peer can't be read the result is empty, and such connections are counted together.
std::string peerAddress(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_addr, text, sizeof text);
    return text;
}

} // namespace

// The reaper uses the mutex and the maps at once, so m_reaper has to stay the last member
// declared: members are built in that order.
ConnectionGuard::ConnectionGuard(Limits limits) : m_limits(limits), m_reaper([this] { reap(); }) {}

ConnectionGuard::~ConnectionGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The reaper may still shut down a descriptor, so it has to be gone before they are closed.
    m_reaper.join();
    for (auto &[id, watched] : m_watched)
        ::close(watched.fd);
}

std::uint64_t ConnectionGuard::current() { return currentConnection; }

void ConnectionGuard::setCurrent(std::uint64_t id) { currentConnection = id; }

std::uint64_t ConnectionGuard::begin(int fd)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return 0;
    std::lock_guard lock(m_mutex);
    const std::uint64_t id = m_nextId++;
    Watched &watched = m_watched[id];
    watched.fd = own;
    watched.address = peerAddress(fd);
    enterLocked(id, watched, Phase::Head);
    armLocked(id, watched, Clock::now() + m_limits.headDeadline);
    return id;
}

void ConnectionGuard::received(std::uint64_t id, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    // The deadline itself moves when it comes (reap()): counting stays cheap.
    if (Watched *watched = findLocked(id)) watched->received += bytes;
}

void ConnectionGuard::headersRead(std::uint64_t id, bool withBody, bool trusted)
{
    {
        std::lock_guard lock(m_mutex);
        if (Watched *watched = findLocked(id)) watched->trusted = trusted;
    }
    if (withBody) {
        awaitBody(id);
        return;
    }
    bodyRead(id);
}

void ConnectionGuard::awaitBody(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    // A shut connection must not enter the maps again: it would be counted and timed although it
    // only waits for end().
    if (!watched || watched->shut) return;
    // One whose body is held is no newcomer: it keeps its place.
    if (watched->phase != Phase::Body) enterLocked(id, *watched, Phase::Body);
    watched->bodyStart = Clock::now();
    watched->receivedBeforeBody = watched->received;
    armLocked(id, *watched, bodyDeadlineLocked(*watched));
}

void ConnectionGuard::holdBody(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    if (Watched *watched = findLocked(id); watched && watched->phase == Phase::Body)
        armLocked(id, *watched, Clock::time_point::max());
}

void ConnectionGuard::bodyRead(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    if (!watched) return;
    leaveLocked(*watched);
    armLocked(id, *watched, Clock::time_point::max());
}

// With a floor of 1000 bytes a second and a grace of 5 s, 2500 bytes get 5 + 2.5 = 7.5 s.
ConnectionGuard::Clock::duration ConnectionGuard::allowanceFor(std::uint64_t bytes) const
{
    // A day at most, so no count of bytes can wrap the clock.
    const double seconds =
        std::min(static_cast<double>(bytes) / static_cast<double>(m_limits.bodyFloorBytesPerSecond), 86400.0);
    return m_limits.bodyGrace + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

ConnectionGuard::Clock::time_point ConnectionGuard::bodyDeadlineLocked(const Watched &watched) const
{
    return watched.bodyStart + allowanceFor(watched.received - watched.receivedBeforeBody);
}

void ConnectionGuard::answering(std::uint64_t id, std::uint64_t bytes, bool bounded)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    if (!watched || watched->shut) return;
    enterLocked(id, *watched, Phase::Answer);
    armLocked(id, *watched, bounded ? Clock::now() + allowanceFor(bytes) : Clock::time_point::max());
}

void ConnectionGuard::answered(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    if (!watched || watched->shut) return;
    watched->trusted = false;
    // Waiting for the next request counts as that request's head: kept-alive connections that go
    // quiet, or trickle their next head, are bounded as new ones are.
    enterLocked(id, *watched, Phase::Head);
    armLocked(id, *watched, Clock::now() + m_limits.idleDeadline + m_limits.headDeadline);
}

void ConnectionGuard::closeNow(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    if (Watched *watched = findLocked(id)) shutDownLocked(id, *watched);
}

void ConnectionGuard::end(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    if (!watched) return;
    leaveLocked(*watched);
    // Disarmed before it is erased: reap() looks ids up with at(), which throws for one that is
    // gone.
    armLocked(id, *watched, Clock::time_point::max());
    ::close(watched->fd);
    m_watched.erase(id);
}

ConnectionGuard::Watched *ConnectionGuard::findLocked(std::uint64_t id)
{
    const auto it = m_watched.find(id);
    return it == m_watched.end() ? nullptr : &it->second;
}

// Keeps at most one entry per connection in m_deadlines, and none for time_point::max(), which
// means no deadline. Connections may share a deadline, hence the search by id among equals.
void ConnectionGuard::armLocked(std::uint64_t id, Watched &watched, Clock::time_point deadline)
{
    if (watched.deadline != Clock::time_point::max()) {
        auto [first, last] = m_deadlines.equal_range(watched.deadline);
        for (auto it = first; it != last; ++it)
            if (it->second == id) {
                m_deadlines.erase(it);
                break;
            }
    }
    watched.deadline = deadline;
    if (deadline == Clock::time_point::max()) return;
    // The reaper sleeps until the earliest deadline it saw, so only an earlier one has to wake it.
    // After a removal it wakes at the old time, finds nothing due and waits again.
    const bool earliest = m_deadlines.empty() || deadline < m_deadlines.begin()->first;
    m_deadlines.emplace(deadline, id);
    if (earliest) m_changed.notify_all();
}

// Files the connection as the youngest of its new phase, then enforces both bounds. The address
// bound goes first, since its victim may already bring the total back within the overall one. The
// newcomer is never the victim, so when all the others carry credentials the bound is exceeded
// instead.
void ConnectionGuard::enterLocked(std::uint64_t id, Watched &watched, Phase phase)
{
    leaveLocked(watched);
    watched.phase = phase;
    watched.since = m_nextSince++;
    Waiting &mine = m_waiting[watched.address];
    mine.of(phase).emplace(watched.since, id);
    ++m_waitingCount;
    if (mine.size() > m_limits.perAddress)
        if (const std::uint64_t victim = victimLocked(mine, id)) shutDownLocked(victim, m_watched.at(victim));
    if (m_waitingCount <= m_limits.overall) return;
    // The address that holds the most gives one up; between equals, the one whose candidate is oldest.
    std::uint64_t victim = 0;
    std::size_t most = 0;
    for (const auto &[address, waiting] : m_waiting) {
        const std::uint64_t candidate = victimLocked(waiting, id);
        if (!candidate) continue;
        if (!victim || waiting.size() > most ||
            (waiting.size() == most && m_watched.at(candidate).since < m_watched.at(victim).since)) {
            victim = candidate;
            most = waiting.size();
        }
    }
    // Shut down only after the loop: leaveLocked() can erase an address from m_waiting, which must
    // not happen while it is walked.
    if (victim) shutDownLocked(victim, m_watched.at(victim));
}

std::uint64_t ConnectionGuard::victimLocked(const Waiting &waiting, std::uint64_t newcomer) const
{
    // Keys are the growing `since` numbers, so each map is walked oldest first. With heads {4:
    // newcomer}, answers {2: id 7} and bodies {1: id 5}, id 7 is given up although the body is
    // older.
    for (const auto *phase : {&waiting.heads, &waiting.answers, &waiting.bodies})
        for (const auto &[since, id] : *phase)
            if (id != newcomer && !m_watched.at(id).trusted) return id;
    return 0;
}

void ConnectionGuard::leaveLocked(Watched &watched)
{
    // A second leave must not lower m_waitingCount again.
    if (watched.phase == Phase::Served) return;
    if (const auto it = m_waiting.find(watched.address); it != m_waiting.end()) {
        it->second.of(watched.phase).erase(watched.since);
        if (it->second.size() == 0) m_waiting.erase(it);
    }
    --m_waitingCount;
    watched.phase = Phase::Served;
}

void ConnectionGuard::shutDownLocked(std::uint64_t id, Watched &watched)
{
    // The thread that serves it sees its reads and writes fail at once and ends it.
    ::shutdown(watched.fd, SHUT_RDWR);
    watched.shut = true;
    leaveLocked(watched);
    armLocked(id, watched, Clock::time_point::max());
}

void ConnectionGuard::reap()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_deadlines.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const Clock::time_point next = m_deadlines.begin()->first;
        const Clock::time_point now = Clock::now();
        if (now < next) {
            m_changed.wait_until(lock, next);
            continue;
        }
        const std::uint64_t id = m_deadlines.begin()->second;
        Watched &watched = m_watched.at(id);
        // A body that has kept up with the floor since its deadline was set has earned more time.
        if (watched.phase == Phase::Body) {
            // With a grace of 10 s and a floor of 1000 bytes a second, 20000 bytes received by the
            // first deadline move it to 30 s after the body's start. If nothing more has come by
            // then, the same sum gives a time already reached and the connection is shut down.
            if (const Clock::time_point later = bodyDeadlineLocked(watched); later > now) {
                armLocked(id, watched, later);
                continue;
            }
        }
        shutDownLocked(id, watched);
    }
}

} // namespace lumenframe::standin

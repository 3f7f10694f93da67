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

ConnectionGuard::ConnectionGuard(Limits limits) : m_limits(limits), m_reaper([this] { reap(); }) {}

ConnectionGuard::~ConnectionGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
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
    enterHeadLocked(id, watched);
    armLocked(id, watched, Clock::now() + m_limits.headDeadline);
    return id;
}

void ConnectionGuard::headersRead(std::uint64_t id, std::int64_t bodyBytes)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    if (!watched) return;
    leaveHeadLocked(*watched);
    armBodyLocked(id, *watched, bodyBytes);
}

void ConnectionGuard::awaitBody(std::uint64_t id, std::int64_t bodyBytes)
{
    std::lock_guard lock(m_mutex);
    if (Watched *watched = findLocked(id)) armBodyLocked(id, *watched, bodyBytes);
}

void ConnectionGuard::bodyRead(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    if (Watched *watched = findLocked(id)) armLocked(id, *watched, Clock::time_point::max());
}

void ConnectionGuard::armBodyLocked(std::uint64_t id, Watched &watched, std::int64_t bodyBytes)
{
    if (bodyBytes <= 0) {
        armLocked(id, watched, Clock::time_point::max());
        return;
    }
    // A day at most: a length near the 64-bit limit must not wrap the clock (such a body is refused
    // before it is read anyway).
    const double seconds =
        std::min(static_cast<double>(bodyBytes) / static_cast<double>(m_limits.bodyFloorBytesPerSecond), 86400.0);
    armLocked(id, watched,
              Clock::now() + m_limits.bodyGrace + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
}

void ConnectionGuard::answered(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    if (!watched) return;
    // Waiting for the next request counts as that request's head: kept-alive connections that go
    // quiet, or trickle their next head, are bounded as new ones are.
    enterHeadLocked(id, *watched);
    armLocked(id, *watched, Clock::now() + m_limits.idleDeadline + m_limits.headDeadline);
}

void ConnectionGuard::end(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    Watched *watched = findLocked(id);
    if (!watched) return;
    leaveHeadLocked(*watched);
    armLocked(id, *watched, Clock::time_point::max());
    ::close(watched->fd);
    m_watched.erase(id);
}

ConnectionGuard::Watched *ConnectionGuard::findLocked(std::uint64_t id)
{
    const auto it = m_watched.find(id);
    return it == m_watched.end() ? nullptr : &it->second;
}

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
    const bool earliest = m_deadlines.empty() || deadline < m_deadlines.begin()->first;
    m_deadlines.emplace(deadline, id);
    if (earliest) m_changed.notify_all();
}

void ConnectionGuard::enterHeadLocked(std::uint64_t id, Watched &watched)
{
    leaveHeadLocked(watched);
    watched.headSince = m_nextHeadSince++;
    std::map<std::uint64_t, std::uint64_t> &mine = m_inHead[watched.address];
    mine.emplace(watched.headSince, id);
    m_allInHead.emplace(watched.headSince, id);
    // The newcomer is the newest in both, so it is never the one ended.
    if (mine.size() > m_limits.perAddress) {
        const std::uint64_t oldest = mine.begin()->second;
        shutDownLocked(oldest, m_watched.at(oldest));
    }
    if (m_allInHead.size() > m_limits.overall) {
        const std::uint64_t oldest = m_allInHead.begin()->second;
        shutDownLocked(oldest, m_watched.at(oldest));
    }
}

void ConnectionGuard::leaveHeadLocked(Watched &watched)
{
    if (watched.headSince == 0) return;
    m_allInHead.erase(watched.headSince);
    if (const auto it = m_inHead.find(watched.address); it != m_inHead.end()) {
        it->second.erase(watched.headSince);
        if (it->second.empty()) m_inHead.erase(it);
    }
    watched.headSince = 0;
}

void ConnectionGuard::shutDownLocked(std::uint64_t id, Watched &watched)
{
    // The thread that serves it sees its reads and writes fail at once and ends it.
    ::shutdown(watched.fd, SHUT_RDWR);
    leaveHeadLocked(watched);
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
        if (Clock::now() < next) {
            m_changed.wait_until(lock, next);
            continue;
        }
        const std::uint64_t id = m_deadlines.begin()->second;
        shutDownLocked(id, m_watched.at(id));
    }
}

} // namespace lumenframe::standin

#include "ConnectionGuard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    std::set<std::uint64_t> &inHead = m_inHead[watched.address];
    inHead.insert(id);
    if (inHead.size() > m_limits.perAddress) {
        const std::uint64_t oldest = *inHead.begin();
        shutDownLocked(oldest, m_watched.at(oldest));
    }
    armLocked(id, watched, Clock::now() + m_limits.headDeadline);
    return id;
}

void ConnectionGuard::headersRead(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_watched.find(id);
    if (it == m_watched.end()) return;
    leaveHeadLocked(id, it->second);
    armLocked(id, it->second, Clock::time_point::max());
}

void ConnectionGuard::answered(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_watched.find(id);
    if (it == m_watched.end()) return;
    armLocked(id, it->second, Clock::now() + m_limits.idleDeadline + m_limits.headDeadline);
}

void ConnectionGuard::end(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_watched.find(id);
    if (it == m_watched.end()) return;
    leaveHeadLocked(id, it->second);
    armLocked(id, it->second, Clock::time_point::max());
    ::close(it->second.fd);
    m_watched.erase(it);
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

void ConnectionGuard::leaveHeadLocked(std::uint64_t id, Watched &watched)
{
    if (!watched.inHead) return;
    watched.inHead = false;
    const auto it = m_inHead.find(watched.address);
    if (it == m_inHead.end()) return;
    it->second.erase(id);
    if (it->second.empty()) m_inHead.erase(it);
}

void ConnectionGuard::shutDownLocked(std::uint64_t id, Watched &watched)
{
    // The thread that serves it sees its reads and writes fail at once and ends it.
    ::shutdown(watched.fd, SHUT_RDWR);
    leaveHeadLocked(id, watched);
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

/*
 * Carries bytes between the HTTP library and one blocking OpenSSL connection, and inspects what
 * comes in. Each read waits for data, then hands the decrypted bytes to the kept head or, once the
 * head has ended, to the chunked check if one was asked for. beginHead() has to run before each
 * request, since it empties the head and drops the previous body's check. A failed SSL_read, an
 * overlong head or a rejected body sets m_broken, which is not cleared again, so later reads fail
 * at once.
 */
#include "TlsStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace lumenframe::standin {

namespace {

// Whether `fd` is ready for `events` within the timeout (EINTR does not count as the time running out).
bool ready(int fd, short events, time_t seconds, time_t microseconds)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a poll restarted after EINTR waits only for what is left.
    const auto until = Clock::now() + std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd waiting{fd, events, 0};
        // A deadline already past gives 0, a single look without waiting; a negative value would
        // make poll wait forever.
        const int n = ::poll(&waiting, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        // For reads, a hang-up or error without POLLIN also counts as ready, so that SSL_read runs
        // and reports how the connection ended.
        if (n > 0) return !(waiting.revents & POLLNVAL) && ((waiting.revents & events) || (events & POLLIN));
        if (n == 0 || errno != EINTR) return false;
    }
}

// On failure `ip` and `port` keep the values the caller gave them.
void addressOf(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length)
                         : ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    if (got != 0) return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr *>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

} // namespace

TlsStream::TlsStream(int fd, SSL *ssl, Timeouts timeouts, std::size_t maxHeadBytes)
    : m_fd(fd), m_ssl(ssl), m_timeouts(timeouts), m_maxHeadBytes(maxHeadBytes)
{
}

void TlsStream::beginHead()
{
    m_head.clear();
    m_inHead = true;
    m_chunked.reset();
}

bool TlsStream::is_readable() const
{
    // Bytes OpenSSL has already decrypted are invisible to poll, so they are asked about first.
    return SSL_pending(m_ssl) > 0 || ready(m_fd, POLLIN, m_timeouts.readSeconds, m_timeouts.readMicroseconds);
}

bool TlsStream::is_writable() const
{
    return ready(m_fd, POLLOUT, m_timeouts.writeSeconds, m_timeouts.writeMicroseconds);
}

ssize_t TlsStream::read(char *ptr, size_t size)
{
    if (m_broken || size == 0 || !is_readable()) return -1;
    // Blocking: OpenSSL reads whole records and retries by itself (SSL_MODE_AUTO_RETRY); the socket's
    // own timeout and the connection guard's shutdown bound the wait.
    const int n = SSL_read(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (n <= 0) {
        m_broken = true;
        return SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    if (m_inHead) {
        keep(ptr, static_cast<std::size_t>(n));
        if (m_broken) return -1;
    } else if (m_chunked && !m_chunked->feed(std::string_view(ptr, static_cast<std::size_t>(n)))) {
        m_broken = true;
        return -1;
    }
    return n;
}

void TlsStream::keep(const char *data, std::size_t length)
{
    const std::size_t before = m_head.size();
    // The search steps back two bytes because the ending may be split between reads: with 10 bytes
    // held, the last two being LF CR, a new LF completes a match at index 8.
    m_head.append(data, length);
    // The head ends with the first line that is CR LF alone: a line feed, then CR LF.
    const std::size_t end = m_head.find("\n\r\n", before >= 2 ? before - 2 : 0);
    if (end != std::string::npos) {
        m_head.resize(end + 3);
        m_inHead = false;
    }
    if (m_head.size() > m_maxHeadBytes) m_broken = true;
}

ssize_t TlsStream::write(const char *ptr, size_t size)
{
    if (size == 0) return 0;
    if (!is_writable()) return -1;
    const int n = SSL_write(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    return n > 0 ? n : -1;
}

void TlsStream::get_remote_ip_and_port(std::string &ip, int &port) const { addressOf(m_fd, true, ip, port); }

void TlsStream::get_local_ip_and_port(std::string &ip, int &port) const { addressOf(m_fd, false, ip, port); }

} // namespace lumenframe::standin

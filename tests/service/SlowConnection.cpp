#include "SlowConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace lumenframe::test {

const std::string kHandshakeStart("\x16\x03\x01\x02\x00", 5);

SlowConnection::SlowConnection(int port, const std::string &source, int timeoutMs, int receiveBufferBytes)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    // Before connecting, so the window the connection starts with is the small one.
    bool ok = receiveBufferBytes <= 0 ||
              ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes) == 0;
    if (timeoutMs > 0) {
        const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ok = ok && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
             ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
    }
    if (ok && !source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ok = ::inet_pton(AF_INET, source.c_str(), &local.sin_addr) == 1 &&
             ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!ok || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

SlowConnection::~SlowConnection()
{
    if (m_ssl) SSL_free(m_ssl);
    if (m_context) SSL_CTX_free(m_context);
    if (m_fd >= 0) ::close(m_fd);
}

bool SlowConnection::send(const std::string &bytes)
{
    return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool SlowConnection::handshake()
{
    if (m_fd < 0) return false;
    m_context = SSL_CTX_new(TLS_client_method());
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_fd);
    return SSL_connect(m_ssl) == 1;
}

bool SlowConnection::sendEncrypted(const std::string &bytes)
{
    return m_ssl && SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
}

std::string SlowConnection::readAnswerHead()
{
    std::string head;
    char buffer[4096];
    while (m_ssl && head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = head.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : head.substr(0, end);
}

bool SlowConnection::answerWaiting(int timeoutMs)
{
    if (m_fd < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_ssl && SSL_pending(m_ssl) > 0) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd ready{m_fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (!m_ssl) return true;
        // After the handshake the server may send session tickets, which are no answer: look without
        // waiting whether what came holds anything for the application.
        const int flags = ::fcntl(m_fd, F_GETFL);
        ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
        char byte = 0;
        const int peeked = SSL_peek(m_ssl, &byte, 1);
        const int error = peeked > 0 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, peeked);
        ::fcntl(m_fd, F_SETFL, flags);
        if (error != SSL_ERROR_WANT_READ) return true;
    }
}

bool SlowConnection::closedAfterAnswer()
{
    if (!m_ssl) return false;
    char buffer[4096];
    for (;;) {
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n > 0) continue;
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_READ) return false;
        if (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        return true;
    }
}

std::string SlowConnection::readUntilClosed(bool &closed)
{
    std::string received;
    closed = false;
    if (!m_ssl) return received;
    char buffer[4096];
    for (;;) {
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        closed =
            error != SSL_ERROR_WANT_READ && !(error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK));
        return received;
    }
}

std::size_t SlowConnection::readSome(std::size_t max)
{
    if (!m_ssl || max == 0) return 0;
    std::string buffer(max, '\0');
    const int n = SSL_read(m_ssl, buffer.data(), static_cast<int>(max));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool SlowConnection::closedByServer()
{
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    char byte = 0;
    return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

} // namespace lumenframe::test

#include "TlsServer.h"

#include "TlsStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace lumenframe::standin {

namespace {

// Far beyond any client's head; the library bounds each line, not their number.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// How often a connection waiting for its next request looks whether the server is stopping.
constexpr int kStopCheckMs = 100;

struct Serving {
    TlsStream *stream = nullptr;
    bool mayContinue = false;
    bool closeAfterAnswer = false;
};
thread_local Serving t_serving;

} // namespace

TlsServer::TlsServer(const char *certFile, const char *keyFile) : httplib::SSLServer(certFile, keyFile) {}

std::optional<std::string_view> TlsServer::currentHead()
{
    if (!t_serving.stream) return std::nullopt;
    return t_serving.stream->head();
}

void TlsServer::mayContinue() { t_serving.mayContinue = true; }

void TlsServer::expectChunkedBody()
{
    if (t_serving.stream) t_serving.stream->expectChunkedBody();
}

void TlsServer::closeAfterAnswer() { t_serving.closeAfterAnswer = true; }

bool TlsServer::process_and_close_socket(socket_t sock)
{
    // Blocking reads and writes, each bounded by the server's timeouts (and cut sooner by the
    // connection guard, which shuts the socket down).
    const timeval readTimeout{static_cast<time_t>(read_timeout_sec_), static_cast<suseconds_t>(read_timeout_usec_)};
    const timeval writeTimeout{static_cast<time_t>(write_timeout_sec_), static_cast<suseconds_t>(write_timeout_usec_)};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &writeTimeout, sizeof writeTimeout);

    bool served = false;
    if (SSL *ssl = SSL_new(ssl_context())) {
        if (SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1) served = serve(sock, ssl);
        // Say goodbye properly only when the connection ended in good order.
        if (served) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

bool TlsServer::serve(int fd, SSL *ssl)
{
    TlsStream stream(fd, ssl, {read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_},
                     kMaxHeadBytes);
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!nextRequestArrives(fd, ssl)) break;
        stream.beginHead();
        t_serving = Serving{&stream};
        bool closedByClient = false;
        served = process_request(stream, left == 1, closedByClient, [ssl](httplib::Request &req) { req.ssl = ssl; });
        const Serving done = t_serving;
        t_serving = Serving{};
        if (m_requestDone) m_requestDone();
        if (!served || closedByClient || !done.mayContinue || done.closeAfterAnswer || stream.broken()) break;
    }
    return served;
}

bool TlsServer::nextRequestArrives(int fd, SSL *ssl) const
{
    // Already received and decrypted: the socket itself may have nothing more to say.
    if (SSL_pending(ssl) > 0) return true;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET && Clock::now() < until) {
        pollfd waiting{fd, POLLIN, 0};
        const int n = ::poll(&waiting, 1, kStopCheckMs);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
    return false;
}

} // namespace lumenframe::standin

#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <string_view>

namespace lumenframe::standin {

// The library's HTTPS server with connections served by our own loop: each request's head is kept as
// it came off the wire, so it can be checked by the strict grammar before the library's reading of it
// is trusted (RequestFraming), and a connection carries another request only when the one before was
// let through that check and did not end it. Anything else (a head the library itself could not read,
// a head refused, an answer that closes) ends the connection: what follows on it could not be told
// from a request.
class TlsServer : public httplib::SSLServer {
public:
    TlsServer(const char *certFile, const char *keyFile);

    // The head of the request being served on this thread, as received (nullopt: none is being
    // served here).
    static std::optional<std::string_view> currentHead();
    // The request being served on this thread was found well framed: its connection may carry the next.
    static void mayContinue();
    // The body of the request being served on this thread is chunked, to be read by the strict grammar.
    static void expectChunkedBody();
    // The answer being sent on this thread is its connection's last.
    static void closeAfterAnswer();

    // Called on the connection's thread once each request is done with, whether it was answered or not.
    void setRequestDone(std::function<void()> done) { m_requestDone = std::move(done); }

private:
    bool process_and_close_socket(socket_t sock) override;
    bool serve(int fd, SSL *ssl);
    // Waits for the next request on a kept-alive connection; false when none comes in time.
    bool nextRequestArrives(int fd, SSL *ssl) const;

    std::function<void()> m_requestDone;
};

} // namespace lumenframe::standin

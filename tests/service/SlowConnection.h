#pragma once

#include <openssl/ssl.h>

#include <string>

namespace lumenframe::test {

// A raw connection to a stand-in that takes its time: it may stop inside its TLS handshake, or
// finish it and send a request byte by byte. Closed with the object.
class SlowConnection {
public:
    // From `source` (any loopback address) to 127.0.0.1:`port`. Reads and writes give up after
    // `timeoutMs`, so a server with no thread to spare fails a handshake instead of hanging it. A
    // `receiveBufferBytes` above 0 keeps what the kernel takes in for us small, so the server's
    // writes wait for our reads.
    explicit SlowConnection(int port, const std::string &source = {}, int timeoutMs = 0, int receiveBufferBytes = 0);
    ~SlowConnection();
    SlowConnection(const SlowConnection &) = delete;
    SlowConnection &operator=(const SlowConnection &) = delete;

    bool connected() const { return m_fd >= 0; }
    // Plain bytes, as the start of a handshake.
    bool send(const std::string &bytes);
    // The whole handshake at once (the server's certificate is not checked: only the timing matters).
    bool handshake();
    bool sendEncrypted(const std::string &bytes);
    // The head of the server's answer (up to its blank line); empty when none came.
    std::string readAnswerHead();
    // Whether the server has sent something (or closed it) within `timeoutMs`.
    bool answerWaiting(int timeoutMs);
    // Reads whatever else the server sends; true when it then closes the connection, false when it
    // keeps it open past the read timeout.
    bool closedAfterAnswer();
    // Everything the server sends from now on, until it closes the connection (`closed` true) or goes
    // quiet for the read timeout (`closed` false).
    std::string readUntilClosed(bool &closed);
    // Reads up to `max` bytes of what the server sent; 0 once it has closed the connection (or the
    // read failed).
    std::size_t readSome(std::size_t max);
    // Whether the server has closed it (or reset it) by now.
    bool closedByServer();

private:
    int m_fd = -1;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
};

// The start of a TLS record that announces a 512-byte handshake message: the server waits for the
// rest.
extern const std::string kHandshakeStart;

} // namespace lumenframe::test

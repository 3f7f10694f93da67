#pragma once

#include "ChunkedFraming.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumenframe::standin {

// One TLS connection as the library reads and writes it, which keeps what it reads of each request's
// head: from beginHead() up to the blank line that ends it, as the library sees that end (a line that
// is CR LF alone). The library reads a head one byte at a time and then no more than the body it
// expects, so what is kept is exactly the head it parsed. A head longer than `maxHeadBytes` fails
// the read, and the connection with it. A chunked body is checked as it is read (ChunkedFraming).
class TlsStream : public httplib::Stream {
public:
    struct Timeouts {
        time_t readSeconds, readMicroseconds, writeSeconds, writeMicroseconds;
    };

    TlsStream(int fd, SSL *ssl, Timeouts timeouts, std::size_t maxHeadBytes);

    void beginHead();
    // The request's body is chunked: from now on, what is read must keep to the chunked grammar, or
    // the read fails (and the connection with it).
    void expectChunkedBody() { m_chunked.emplace(); }
    std::string_view head() const { return m_head; }
    // A read failed for good (the peer went, a deadline shut the socket, the head grew too long).
    bool broken() const { return m_broken; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return m_fd; }

private:
    void keep(const char *data, std::size_t length);

    const int m_fd;
    SSL *const m_ssl;
    const Timeouts m_timeouts;
    const std::size_t m_maxHeadBytes;
    std::string m_head;
    bool m_inHead = false;
    std::optional<ChunkedFraming> m_chunked;
    bool m_broken = false;
};

} // namespace lumenframe::standin

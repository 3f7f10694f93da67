/*
 * Sends one HTTP/1.1 request over its own TLS socket and collects the answer within a byte limit.
 * send() writes the head itself, adding only Host and Content-Length to the caller's headers, then
 * connects signal handlers that feed the body, count what left and pass arriving bytes to Answer.
 * They share one Exchange, whose finish() takes effect once and wakes the coroutine waiting on
 * Finished. The coroutine then turns the recorded outcome into a response or an exception. The
 * handlers hold plain pointers and references to state the coroutine owns, so send() must stay
 * suspended until finish().
 */
#include "network/ExactRequest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>

namespace lumenframe::ExactRequest {

namespace {

// Bytes of the body handed to the socket at a time, and at most waiting in it: enough to keep a fast
// link busy, small enough that progress follows what really left.
constexpr qint64 piece = 64 * 1024;
constexpr qint64 inFlight = 4 * piece;
// An answer's status line and headers, at most.
constexpr qsizetype maxHead = 64 * 1024;

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The answer as it arrives: the head, then a body of a known length, in chunks, or up to the close.
class Answer {
public:
    // malformed also covers an answer over the size limit; tooLarge() tells the two apart.
    enum class Step { incomplete, complete, malformed };

    explicit Answer(qint64 maxBytes) : m_maxBytes(maxBytes) {}

    // Takes each batch of received bytes, with closed set once the connection has ended. The close
    // is what completes a body with neither a length nor chunks; in the other cases it means the
    // answer was cut short, unless everything has already arrived.
    Step add(const QByteArray &bytes, bool closed)
    {
        m_buffer += bytes;
        if (!m_headDone) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) return m_buffer.size() > maxHead || closed ? Step::malformed : Step::incomplete;
            if (!parseHead(m_buffer.left(end))) return Step::malformed;
            m_buffer.remove(0, end + 4);
            m_headDone = true;
        }
        if (m_chunked) return addChunks(closed);
        if (m_length) {
            // A declared length over the limit is refused at once, before the body arrives; a
            // length equal to the limit passes.
            if (*m_length > m_maxBytes) return tooLargeAnswer();
            if (m_buffer.size() >= *m_length) {
                response.body = m_buffer.left(*m_length);
                return Step::complete;
            }
            return closed ? Step::malformed : Step::incomplete;
        }
        if (m_buffer.size() > m_maxBytes) return tooLargeAnswer();
        if (!closed) return Step::incomplete;
        response.body = m_buffer;
        return Step::complete;
    }

    bool tooLarge() const { return m_tooLarge; }
    Step tooLargeAnswer()
    {
        m_tooLarge = true;
        return Step::malformed;
    }
    HttpResponse response;

private:
    bool parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        // Lines are split at LF and trimmed, which drops the CR. "HTTP/1.1 200 OK" gives three
        // parts, and the reason phrase may be missing.
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) return false;
        bool ok = false;
        response.status = status[1].toInt(&ok);
        if (!ok || response.status < 100 || response.status > 999) return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            response.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                const qint64 length = value.toLongLong(&ok);
                if (!ok || length < 0) return false;
                m_length = length;
            } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                m_chunked = value.toLower().contains("chunked");
            }
        }
        // No body follows these, whatever the headers say.
        if (response.status == 204 || response.status == 304 || response.status < 200) m_length = 0;
        return true;
    }

    Step addChunks(bool closed)
    {
        // Takes every whole chunk the buffer holds and leaves a partial one for the next call. For
        // a chunk of "hello" the size line is "5", so lineEnd is 1 and 1 + 2 + 5 + 2 = 10 bytes
        // must be there before it is taken.
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n");
            if (lineEnd < 0) return closed ? Step::malformed : Step::incomplete;
            bool ok = false;
            // The size is hexadecimal and anything after a semicolon is ignored: "1a;x=1" means 26
            // bytes.
            const qint64 size = m_buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) return Step::malformed;
            // The zero chunk ends the body; trailers after it are not read, as the socket is
            // dropped anyway.
            if (size == 0) return Step::complete;
            // Checked before waiting for the chunk, so the buffer doesn't grow to hold a body that
            // would be refused.
            if (response.body.size() + size > m_maxBytes) return tooLargeAnswer();
            if (m_buffer.size() < lineEnd + 2 + size + 2) return closed ? Step::malformed : Step::incomplete;
            response.body += m_buffer.mid(lineEnd + 2, size);
            m_buffer.remove(0, lineEnd + 2 + size + 2);
        }
    }

    qint64 m_maxBytes;
    QByteArray m_buffer;
    bool m_headDone = false;
    // Chunked framing wins over a Content-Length, because add() tests this first.
    bool m_chunked = false;
    bool m_tooLarge = false;
    std::optional<qint64> m_length;
};

// One exchange on its own socket; `done` resumes the waiting coroutine from the event loop.
struct Exchange {
    explicit Exchange(qint64 maxBytes) : answer(maxBytes) {}

    QSslSocket socket;
    QTimer inactivity;
    Answer answer;
    QByteArray head;
    qint64 headLeft = 0;
    qint64 bodySent = 0;
    qint64 bodyTotal = 0;
    qint64 bodyQueued = 0;
    // The head was handed to the socket (the handshake writes before that).
    bool started = false;
    bool finished = false;
    bool timedOut = false;
    // The server's certificate was refused.
    bool untrusted = false;
    std::optional<QNetworkReply::NetworkError> error;
    std::coroutine_handle<> waiting;

    // Ends the exchange once, whoever asks first. It is called from slots of the socket and the
    // timer, and the resumed coroutine destroys the Exchange that owns both, so the resume is
    // queued until the slot has returned.
    void finish()
    {
        if (finished) return;
        finished = true;
        inactivity.stop();
        // Handlers are disconnected before abort(), which could otherwise emit disconnected and
        // lead back into them.
        socket.disconnect();
        socket.abort();
        if (waiting)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle = waiting] { handle.resume(); }, Qt::QueuedConnection);
    }

    void fail(QNetworkReply::NetworkError code)
    {
        if (!error) error = code;
        finish();
    }
};

struct Finished {
    Exchange *exchange;
    // An exchange that ended before the co_await does not suspend: finish() found no handle then
    // and queued no resume.
    bool await_ready() const noexcept { return exchange->finished; }
    void await_suspend(std::coroutine_handle<> handle) { exchange->waiting = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    const QUrl url = request.url;
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw TransportError(QNetworkReply::ProtocolUnknownError, false);

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without its brackets, and Host needs them: ::1 on port 8443 becomes
    // [::1]:8443.
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port(443) != 443) host += ':' + QByteArray::number(url.port());
    const qint64 bodySize = request.bodyDevice ? request.bodyDevice->size() : request.body.size();
    // PUT and POST announce a length even when empty, as Content-Length: 0; a GET without a body
    // sends no such line.
    const bool hasBody =
        request.bodyDevice || !request.body.isEmpty() || request.method == "PUT" || request.method == "POST";

    auto exchange = std::make_unique<Exchange>(request.maxResponseBytes);
    Exchange *x = exchange.get();
    x->head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : request.headers)
        x->head += name + ": " + value + "\r\n";
    if (hasBody) x->head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    x->head += "\r\n";
    x->headLeft = x->head.size();
    x->bodyTotal = hasBody ? bodySize : 0;
    // Reading starts at the beginning even if the device was read before, to match the length
    // announced from size().
    if (request.bodyDevice) request.bodyDevice->seek(0);

    // The timer measures silence, not total time: traffic in either direction restarts it, so a
    // long transfer may go on as long as bytes keep moving.
    x->inactivity.setSingleShot(true);
    x->inactivity.setInterval(request.timeout);
    QObject::connect(&x->inactivity, &QTimer::timeout, [x] {
        x->timedOut = true;
        x->fail(QNetworkReply::TimeoutError);
    });

    // Hands the socket the next pieces of the body while it holds less than inFlight unsent.
    auto feed = [x, &request] {
        if (!x->started) return;
        while (!x->finished && x->bodyQueued < x->bodyTotal &&
               x->socket.encryptedBytesToWrite() + x->socket.bytesToWrite() < inFlight) {
            QByteArray bytes;
            if (request.bodyDevice)
                bytes = request.bodyDevice->read(std::min(piece, x->bodyTotal - x->bodyQueued));
            else
                bytes = request.body.mid(x->bodyQueued, piece);
            // The head promised bodyTotal bytes, so a device that runs dry early fails the
            // exchange instead of leaving the server waiting.
            if (bytes.isEmpty()) return x->fail(QNetworkReply::UnknownContentError);
            x->bodyQueued += bytes.size();
            x->socket.write(bytes);
        }
    };
    QObject::connect(&x->socket, &QSslSocket::encrypted, [x, feed] {
        x->inactivity.start();
        x->socket.write(x->head);
        x->started = true;
        feed();
    });
    QObject::connect(&x->socket, &QSslSocket::bytesWritten, [x, feed, &request](qint64 written) {
        x->inactivity.start();
        qint64 body = written;
        // The head's bytes leave first and do not count as progress: with 300 bytes of head left,
        // a write of 1000 reports 700 of the body.
        if (x->headLeft > 0) {
            const qint64 ofHead = std::min(x->headLeft, written);
            x->headLeft -= ofHead;
            body -= ofHead;
        }
        if (body > 0) {
            x->bodySent += body;
            if (request.onBodyDataSent) request.onBodyDataSent(x->bodySent, x->bodyTotal);
        }
        feed();
    });
    // Encrypted bytes leaving make room too, once the plain ones were all taken (the handshake writes
    // some before the head, which is why feed() waits for it).
    QObject::connect(&x->socket, &QSslSocket::encryptedBytesWritten, [x, feed] {
        x->inactivity.start();
        feed();
    });
    // Bytes still buffered at the close are read before the close is judged, and a finished
    // exchange ignores late signals.
    auto read = [x](bool closed) {
        if (x->finished) return;
        x->inactivity.start();
        switch (x->answer.add(x->socket.readAll(), closed)) {
        case Answer::Step::incomplete:
            return;
        case Answer::Step::complete:
            return x->finish();
        case Answer::Step::malformed:
            return x->fail(QNetworkReply::ProtocolFailure);
        }
    };
    QObject::connect(&x->socket, &QSslSocket::readyRead, [read] { read(false); });
    QObject::connect(&x->socket, &QSslSocket::disconnected, [read] { read(true); });
    // No handler calls ignoreSslErrors(), so any certificate error ends the exchange, marked apart
    // from other handshake failures.
    QObject::connect(&x->socket, &QSslSocket::sslErrors, [x](const QList<QSslError> &) {
        x->untrusted = true;
        x->fail(QNetworkReply::SslHandshakeFailedError);
    });
    QObject::connect(&x->socket, &QSslSocket::errorOccurred, [x, read](QAbstractSocket::SocketError error) {
        // A server that closes after a complete answer ends the exchange, not as a failure.
        if (error == QAbstractSocket::RemoteHostClosedError) read(true);
        if (!x->finished) x->fail(networkError(error));
    });

    x->socket.setSslConfiguration(serviceSslConfiguration());
    // Started before connecting, so that the connection and the handshake are timed too.
    x->inactivity.start();
    x->socket.connectToHostEncrypted(url.host(), quint16(url.port(443)));
    co_await Finished{x};

    // Too large, untrusted and timed out also set error, so they are tested before it; otherwise
    // each would surface as a plain transport error.
    if (x->answer.tooLarge()) throw ResponseTooLarge();
    if (x->untrusted) throw TransportError::untrustedConnection(QNetworkReply::SslHandshakeFailedError);
    if (x->timedOut) throw TransportError(QNetworkReply::TimeoutError, true);
    if (x->error) throw TransportError(*x->error, false);
    co_return std::move(x->answer.response);
}

} // namespace lumenframe::ExactRequest

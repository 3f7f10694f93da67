#pragma once

// The small layer every Cairnpost client shares: request bodies (multipart and urlencoded forms),
// upload progress, the offline check, and one request helper on QNetworkAccessManager.
//
// Sending a request (main thread, where the QNetworkAccessManager lives):
//
//     HttpRequest request;
//     request.method = "POST";
//     request.url = Cairnpost::getTokenURL();
//     request.headers = {{"Content-Type", form.contentType().toLatin1()}};
//     request.bodyDevice = form.device();
//     request.timeout = std::chrono::seconds(60);
//     const HttpResponse response = co_await sendRequest(nam, std::move(request));
//
// - Every HTTP answer, whatever its status (3xx and 4xx/5xx included), comes back as an HttpResponse;
//   a complete answer that is not HTTP (a URL of another scheme) comes back with status 0.
// - A failure below HTTP (no connection, TLS, dropped connection, our timeout, a cancellation) throws
//   TransportError; NetworkErrors::isOffline tells which of those the user should see as "offline".
//   A refused server certificate is never "offline": it says the connection could not be trusted.
// - Redirects are never followed: Qt would otherwise re-send the bearer token or a refresh token,
//   with the body, to whatever host the answer names. A 3xx is returned like any other status.
// - "Accept: application/json" and the User-Agent are added after the caller's own headers, unless
//   standardHeaders is false. The session adds what its own transport needs (its User-Agent,
//   Accept-Encoding, Accept-Language, Connection); those are the session's, not the client's.
// - The timeout is an inactivity timeout: it restarts whenever bytes move in either direction. A
//   deadline, when given, bounds the whole exchange: a server that trickles a byte now and then
//   cannot hold the caller for longer. A floor, when given, ends an exchange that has been too slow
//   for too long, however long it may take in all: the low-speed limit of a long transfer.
// - An answer larger than the request's maxResponseBytes (announced or received) is aborted at once and
//   throws ResponseTooLarge: a broken or hostile server must not fill memory or hold the caller. The
//   framing of a chunked body is buffered by the session where that limit cannot reach: a request
//   whose answer's body is of no use (bodyIgnored) ends with the head of a chunked answer, once the
//   whole request is out; an answer of another form is read to its end as usual.
// - The service's extra certificate authority (LUMENFRAME_SERVICE_CA, the local stand-in's CA in
//   development builds) is trusted through the request's TLS configuration; TLS errors are never
//   ignored.
// - The awaiting coroutine is always resumed from the event loop, never from inside
//   RequestCancellation::cancel() or another abort.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace lumenframe {

// One "multipart/form-data" body under construction. Names, file names and content types are written
// verbatim: callers pass plain ASCII words.
class MultipartForm {
public:
    // "----LumenframeFormBoundary" followed by 16 characters from A-Z, a-z, 0-9 (42 in all).
    static QString makeBoundary();

    explicit MultipartForm(QString boundary);

    const QString &boundary() const { return m_boundary; }
    // The value of the request's "Content-Type" header.
    QString contentType() const;

    void add(const QString &name, const QString &value);
    void add(const QString &name, const QString &filename, const QString &contentType, const QByteArray &data);

    // The body followed by the closing delimiter; the form is left unchanged.
    QByteArray encoded() const;
    // The same bytes as encoded(), read from where the fields' values lie: a file's data is never
    // copied. Random access, with a known size; it holds what it reads, so the form may go.
    std::shared_ptr<QIODevice> device() const;

private:
    // The closing delimiter, or the delimiter that opens the next field.
    QByteArray delimiter() const;

    QString m_boundary;
    // Each field's delimiter and headers, then its value, then the line break that ends it.
    QList<QByteArray> m_pieces;
};

// "application/x-www-form-urlencoded" bodies. Unicode letters, marks and numbers and "-._~" pass
// unescaped; everything else becomes %XX (upper case) per UTF-8 byte, a space %20, never "+".
namespace FormURLEncoding {
QByteArray encode(const QList<QPair<QString, QString>> &pairs);
// The percent-encoding of one name or value, as encode() writes it.
QString percentEncode(const QString &text);
} // namespace FormURLEncoding

// Turns the byte counts of one upload into a fraction for the caller's report callback.
class UploadProgressDelegate {
public:
    explicit UploadProgressDelegate(std::function<void(double)> report);
    UploadProgressDelegate() = delete;

    // Reports min(sent / expected, 1.0); nothing while the expected size is unknown (0 or less).
    void didSendBodyData(qint64 totalBytesSent, qint64 totalBytesExpectedToSend) const;

private:
    std::function<void(double)> m_report;
};

// A request that failed below HTTP. code is Qt's; timedOut tells our own inactivity timeout apart
// from a cancellation, which Qt reports alike (OperationCanceledError).
class TransportError : public std::exception {
public:
    TransportError(QNetworkReply::NetworkError code, bool timedOut, QString detail = {});
    // A TLS handshake that failed because the server's certificate was refused: someone may stand
    // between the user and the service, which is no reason to think the computer is offline.
    static TransportError untrustedConnection(QNetworkReply::NetworkError code);

    QNetworkReply::NetworkError code() const { return m_code; }
    bool timedOut() const { return m_timedOut; }
    bool isUntrusted() const { return m_untrusted; }
    bool isCancellation() const { return m_code == QNetworkReply::OperationCanceledError && !m_timedOut; }
    // A short text for the user (never contains a URL's query or a header).
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    bool m_timedOut;
    bool m_untrusted = false;
    QString m_detail;
    QByteArray m_what;
};

namespace NetworkErrors {
// True for the transport failures the user should see as being offline: no route or connection,
// connection lost, host not found, a timeout (Qt's or ours), a failed TLS handshake, a network
// session failure. A cancellation, a refused certificate and every error that is not a
// TransportError give false.
bool isOffline(const std::exception &error);
bool isOffline(const std::exception_ptr &error);
} // namespace NetworkErrors

// Cancels the request it is handed to: the request in flight is aborted and throws a TransportError
// for which isCancellation() is true; a request sent after cancel() fails the same way at once.
class RequestCancellation {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // Used by sendRequest: what cancel() does to the request in flight (empty when none is).
    void setAbortHandler(std::function<void()> abort) { m_abort = std::move(abort); }

private:
    bool m_cancelled = false;
    std::function<void()> m_abort;
};

// The service answers this client with small JSON documents (a few hundred bytes); this leaves room
// for thousands of times that.
inline constexpr qint64 defaultMaxResponseBytes = 4 * 1024 * 1024;

// An answer that exceeded the request's maxResponseBytes. Callers treat it as an unexpected answer.
class ResponseTooLarge : public std::exception {
public:
    const char *what() const noexcept override { return "The server's answer was too large"; }
};

// The slowest an exchange may go: fewer than `bytes` moving in both directions together over any
// `window` (measured from the start) ends it like the inactivity timeout (timedOut() is true). Only
// what reaches either side counts: bytes the session reads and keeps to itself (the framing of an
// answer's body) are not progress, so framing that never ends, which the session buffers where no
// limit of ours reaches, is held for a window at most.
struct TransferFloor {
    qint64 bytes = 0;
    std::chrono::milliseconds window{0};
};

// The slowest a transfer of a file to the service or its storage may go and still count as one: 1 KiB a
// second, over half a minute. Slower than that, a host that drips its answer or reads the file a byte
// at a time is not one an upload can finish with; a slow uplink is still many times faster.
inline constexpr TransferFloor slowestUsableTransfer{30 * 1024, std::chrono::seconds(30)};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    // Sent in this order, before the standard headers.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A body read from a device instead (a file); it must stay open until the request ends.
    std::shared_ptr<QIODevice> bodyDevice;
    std::chrono::milliseconds timeout{20'000};
    // The longest the whole exchange may take, however steadily bytes move; none: no limit. It ends
    // the request like the inactivity timeout (timedOut() is true).
    std::optional<std::chrono::milliseconds> deadline;
    std::optional<TransferFloor> floor;
    // The caller looks at the answer's status and headers only (see above); a response ended at its
    // head has an empty body.
    bool bodyIgnored = false;
    qint64 maxResponseBytes = defaultMaxResponseBytes;
    bool standardHeaders = true;
    // Called on the main thread as the body goes out; see UploadProgressDelegate.
    std::function<void(qint64 sent, qint64 expected)> onBodyDataSent;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Sends one request through nam, which must outlive the call. Throws TransportError or
// ResponseTooLarge (see above).
QCoro::Task<HttpResponse> sendRequest(QNetworkAccessManager *nam, HttpRequest request,
                                      std::shared_ptr<RequestCancellation> cancellation = {});

// The TLS configuration every service request uses: the system's authorities plus the certificates
// in LUMENFRAME_SERVICE_CA when the build names that file.
const QSslConfiguration &serviceSslConfiguration();

} // namespace lumenframe

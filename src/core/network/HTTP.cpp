#include "network/HTTP.h"

#include "network/ByteChainDevice.h"
#include "network/Cairnpost.h"
#include "network/Crypto.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QStringView>
#include <QTimer>

#include <algorithm>
#include <array>
#include <coroutine>

namespace lumenframe {

// MARK: MultipartForm

QString MultipartForm::makeBoundary()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray random = SecureRandom::bytes(16);
    QString boundary = QStringLiteral("----LumenframeFormBoundary");
    // byte % 62 slightly favours A-H; a boundary only has to be unlikely to occur in the data.
    for (const char byte : random)
        boundary += QLatin1Char(alphabet[quint8(byte) % 62]);
    return boundary;
}

MultipartForm::MultipartForm(QString boundary) : m_boundary(std::move(boundary)) {}

QString MultipartForm::contentType() const { return QStringLiteral("multipart/form-data; boundary=") + m_boundary; }

QByteArray MultipartForm::delimiter() const { return "--" + m_boundary.toUtf8(); }

void MultipartForm::add(const QString &name, const QString &value)
{
    m_pieces.append(delimiter() + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" +
                    value.toUtf8() + "\r\n");
}

void MultipartForm::add(const QString &name, const QString &filename, const QString &contentType,
                        const QByteArray &data)
{
    m_pieces.append(delimiter() + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"; filename=\"" +
                    filename.toUtf8() + "\"\r\nContent-Type: " + contentType.toUtf8() + "\r\n\r\n");
    // Shared, not copied: a capture's bytes stay where they are until they are sent.
    m_pieces.append(data);
    m_pieces.append(QByteArrayLiteral("\r\n"));
}

QByteArray MultipartForm::encoded() const
{
    const QByteArray closing = delimiter() + "--\r\n";
    qsizetype size = closing.size();
    for (const QByteArray &piece : m_pieces)
        size += piece.size();
    QByteArray out;
    out.reserve(size);
    for (const QByteArray &piece : m_pieces)
        out += piece;
    out += closing;
    return out;
}

std::shared_ptr<QIODevice> MultipartForm::device() const
{
    return std::make_shared<ByteChainDevice>(m_pieces + QList<QByteArray>{delimiter() + "--\r\n"});
}

// MARK: FormURLEncoding

QString FormURLEncoding::percentEncode(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    for (const char32_t codePoint : text.toUcs4()) {
        const bool unreserved = codePoint == U'-' || codePoint == U'.' || codePoint == U'_' || codePoint == U'~';
        if (unreserved || QChar::isLetter(codePoint) || QChar::isMark(codePoint) || QChar::isNumber(codePoint)) {
            out += QString::fromUcs4(&codePoint, 1);
            continue;
        }
        const QByteArray utf8 = QString::fromUcs4(&codePoint, 1).toUtf8();
        for (const char byte : utf8) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[quint8(byte) >> 4]);
            out += QLatin1Char(hex[quint8(byte) & 0xF]);
        }
    }
    return out;
}

QByteArray FormURLEncoding::encode(const QList<QPair<QString, QString>> &pairs)
{
    QString out;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (i > 0) out += QLatin1Char('&');
        out += percentEncode(pairs[i].first) + QLatin1Char('=') + percentEncode(pairs[i].second);
    }
    return out.toUtf8();
}

// MARK: UploadProgressDelegate

UploadProgressDelegate::UploadProgressDelegate(std::function<void(double)> report) : m_report(std::move(report)) {}

void UploadProgressDelegate::didSendBodyData(qint64 totalBytesSent, qint64 totalBytesExpectedToSend) const
{
    if (totalBytesExpectedToSend <= 0 || !m_report) return;
    m_report(std::min(double(totalBytesSent) / double(totalBytesExpectedToSend), 1.0));
}

// MARK: TransportError and NetworkErrors

TransportError::TransportError(QNetworkReply::NetworkError code, bool timedOut, QString detail)
    : m_code(code), m_timedOut(timedOut), m_detail(std::move(detail))
{
    m_what = description().toUtf8();
}

TransportError TransportError::untrustedConnection(QNetworkReply::NetworkError code)
{
    TransportError error(code, false);
    error.m_untrusted = true;
    error.m_what = error.description().toUtf8();
    return error;
}

QString TransportError::description() const
{
    if (m_timedOut) return QStringLiteral("The request timed out");
    if (m_untrusted) return QStringLiteral("The connection to the server couldn't be trusted");
    switch (m_code) {
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request was cancelled");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Couldn't connect to the server");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The network connection was lost");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The server couldn't be found");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("A secure connection to the server couldn't be made");
    default:
        return m_detail.isEmpty() ? QStringLiteral("The request failed (network error %1)").arg(int(m_code)) : m_detail;
    }
}

bool NetworkErrors::isOffline(const std::exception &error)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    if (!transport) return false;
    if (transport->timedOut()) return true;
    if (transport->isUntrusted()) return false;
    switch (transport->code()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

bool NetworkErrors::isOffline(const std::exception_ptr &error)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isOffline(e);
    } catch (...) {
        return false;
    }
}

// MARK: RequestCancellation

void RequestCancellation::cancel()
{
    m_cancelled = true;
    if (auto abort = std::exchange(m_abort, {})) abort();
}

// MARK: sendRequest

namespace {

// Resumes the coroutine once the reply has finished, or if the reply is destroyed first (its manager
// went away). The resumption is always posted to the event loop: abort() finishes a reply inside the
// call, and the coroutine must not run on (and free the timer whose signal is being delivered) from
// inside an abort or a cancellation.
struct ReplyFinished {
    QPointer<QNetworkReply> reply;

    bool await_ready() const noexcept { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto posted = std::make_shared<bool>(false);
        auto resume = [handle, posted] {
            if (std::exchange(*posted, true)) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(reply, &QNetworkReply::finished, resume);
        QObject::connect(reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}
};

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply) return;
        reply->disconnect();
        reply->deleteLater();
    }
};

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownProxyError) ||
           error == QNetworkReply::ProtocolFailure;
}

} // namespace

const QSslConfiguration &serviceSslConfiguration()
{
    static const QSslConfiguration configuration = [] {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        const QString path = QString::fromLocal8Bit(LUMENFRAME_SERVICE_CA);
        if (!path.isEmpty()) c.addCaCertificates(QSslCertificate::fromPath(path, QSsl::Pem));
        return c;
    }();
    return configuration;
}

QCoro::Task<HttpResponse> sendRequest(QNetworkAccessManager *nam, HttpRequest request,
                                      std::shared_ptr<RequestCancellation> cancellation)
{
    if (cancellation && cancellation->isCancelled()) throw TransportError(QNetworkReply::OperationCanceledError, false);

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setSslConfiguration(serviceSslConfiguration());
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (request.standardHeaders) {
        networkRequest.setRawHeader("Accept", "application/json");
        networkRequest.setRawHeader("User-Agent", Cairnpost::userAgent().toUtf8());
    }

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.bodyDevice) {
        reply.reset(nam->sendCustomRequest(networkRequest, request.method, request.bodyDevice.get()));
    } else if (request.method == "GET" && request.body.isEmpty()) {
        reply.reset(nam->get(networkRequest));
    } else {
        reply.reset(nam->sendCustomRequest(networkRequest, request.method, request.body));
    }
    QPointer<QNetworkReply> guard(reply.get());

    // Qt's own transfer timeout ends a reply exactly like abort(), so a timeout could not be told from
    // a cancellation; this timer records that it fired before it aborts.
    bool timedOut = false;
    QTimer inactivity;
    inactivity.setSingleShot(true);
    inactivity.setInterval(request.timeout);
    QObject::connect(&inactivity, &QTimer::timeout, reply.get(), [&timedOut, guard] {
        timedOut = true;
        if (guard) guard->abort();
    });
    // What has reached either side so far, for the floor.
    qint64 sentSoFar = 0;
    qint64 receivedSoFar = 0;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &inactivity,
                     [&inactivity, &receivedSoFar](qint64 received, qint64) {
                         inactivity.start();
                         receivedSoFar = received;
                     });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &inactivity,
                     [&inactivity, &sentSoFar, &request](qint64 sent, qint64 expected) {
                         inactivity.start();
                         sentSoFar = sent;
                         if (request.onBodyDataSent) request.onBodyDataSent(sent, expected);
                     });
    inactivity.start();

    // Every byte restarts the inactivity timer, so a peer that drips one now and then would never end
    // the exchange: the floor compares what has moved with what had moved a window before, sampled a
    // quarter window apart (so a slow stretch ends within a window and a quarter).
    QTimer floor;
    std::array<qint64, 5> moved{};
    int ticks = 0;
    if (request.floor) {
        const TransferFloor limit = *request.floor;
        floor.setInterval(std::max(limit.window / 4, std::chrono::milliseconds(1)));
        QObject::connect(&floor, &QTimer::timeout, reply.get(),
                         [&timedOut, &moved, &ticks, &sentSoFar, &receivedSoFar, limit, guard] {
                             ++ticks;
                             const qint64 now = sentSoFar + receivedSoFar;
                             moved[ticks % moved.size()] = now;
                             if (ticks < 4 || now - moved[(ticks - 4) % moved.size()] >= limit.bytes) return;
                             timedOut = true;
                             if (guard) guard->abort();
                         });
        floor.start();
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    if (request.deadline) {
        QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&timedOut, guard] {
            timedOut = true;
            if (guard) guard->abort();
        });
        deadline.start(*request.deadline);
    }

    // Checked as the headers arrive (an announced length) and as the body arrives (what Qt has
    // buffered so far, after any decompression), so no more than about one network read beyond the
    // limit is ever held.
    bool tooLarge = false;
    const qint64 maxBytes = request.maxResponseBytes;
    auto checkSize = [&tooLarge, guard, maxBytes] {
        if (!guard || tooLarge) return;
        const QVariant announced = guard->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maxBytes) || guard->bytesAvailable() > maxBytes) {
            tooLarge = true;
            guard->abort();
        }
    };
    // A chunk size whose digits never end grows the session's buffer at the speed of the connection,
    // and the floor sees no progress only after a window of it: an ignored chunked body is not read.
    bool requestSent = false;
    bool endedAtHead = false;
    auto endAtHead = [&requestSent, &endedAtHead, guard, ignored = request.bodyIgnored] {
        if (!ignored || endedAtHead || !requestSent || !guard) return;
        if (!guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
        if (!guard->rawHeader("Transfer-Encoding").toLower().contains("chunked")) return;
        endedAtHead = true;
        guard->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &inactivity, [&requestSent, endAtHead] {
        requestSent = true;
        endAtHead();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &inactivity, endAtHead);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &inactivity, checkSize);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &inactivity, checkSize);

    // Qt reports a refused certificate and a handshake that broke off with the same error code; only
    // the first emits sslErrors.
    bool certificateRefused = false;
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &inactivity,
                     [&certificateRefused](const QList<QSslError> &) { certificateRefused = true; });

    if (cancellation)
        cancellation->setAbortHandler([guard] {
            if (guard) guard->abort();
        });

    co_await ReplyFinished{guard};

    inactivity.stop();
    deadline.stop();
    floor.stop();
    if (cancellation) cancellation->setAbortHandler({});
    if (!guard) {
        reply.release();
        throw TransportError(QNetworkReply::OperationCanceledError, false, QStringLiteral("The request ended"));
    }
    // Signals connected above capture frame locals by reference; none may fire after this point.
    reply->disconnect();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (endedAtHead) {
        HttpResponse response;
        response.status = status.toInt();
        for (const auto &pair : reply->rawHeaderPairs())
            response.headers.append({pair.first, pair.second});
        co_return response;
    }
    if (tooLarge || reply->bytesAvailable() > maxBytes) throw ResponseTooLarge();
    if (timedOut) throw TransportError(error, true);
    if (certificateRefused && error == QNetworkReply::SslHandshakeFailedError)
        throw TransportError::untrustedConnection(error);
    if (isTransportFailure(error) || (!status.isValid() && error != QNetworkReply::NoError))
        throw TransportError(error, false);

    HttpResponse response;
    // An answer that arrived complete but is not HTTP (another scheme) counts as status 0.
    response.status = status.isValid() ? status.toInt() : 0;
    response.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    co_return response;
}

} // namespace lumenframe

/*
 * Runs an HTTPS server on loopback that gathers each connection's bytes in a buffer keyed by its
 * socket until one whole request is there. That request is then recorded and passed to the handler
 * registered for its method and path, or answered with a 404. Handlers get a responder that holds
 * the socket weakly, so an answer can be given later, in pieces or not at all. Everything hangs on
 * Qt signals and timers, so a running event loop is needed.
 */
#include "FakeService.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace lumenframe::test {

QList<QPair<QString, QString>> FakeRequest::form() const
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &piece : body.split('&')) {
        if (piece.isEmpty()) continue;
        const qsizetype eq = piece.indexOf('=');
        auto decode = [](QByteArray text) {
            // Plus signs become spaces before percent-decoding, so an encoded plus survives:
            // "a+b%2Bc" gives "a b+c".
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' ')));
        };
        pairs.append({decode(piece.left(eq)), eq < 0 ? QString() : decode(piece.mid(eq + 1))});
    }
    return pairs;
}

QString FakeRequest::formValue(const QString &name) const
{
    // The first pair wins when a name is repeated, and an absent name gives an empty string, just
    // as an empty value does.
    for (const auto &[key, value] : form())
        if (key == name) return value;
    return {};
}

void FakeResponder::respond(int status, const QByteArray &body, const QByteArray &contentType,
                            const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    // The pointer turns null once the socket is deleted, so an answer held back until the client
    // has left does nothing.
    if (!m_socket) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n" + body;
    m_socket->write(out);
    // Closes only after the pending bytes are written, so the answer just queued still goes out.
    m_socket->disconnectFromHost();
}

void FakeResponder::write(const QByteArray &bytes) const
{
    if (m_socket) m_socket->write(bytes);
}

void FakeResponder::finish() const
{
    if (m_socket) m_socket->disconnectFromHost();
}

void FakeResponder::drip(const QByteArray &bytes, int everyMs) const
{
    auto *timer = new QTimer;
    // The count is shared because the lambda isn't mutable and couldn't change a plain captured
    // copy. Three bytes go out on ticks one to three, and the fourth tick deletes the timer; the
    // connection is left open.
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, sent, socket = m_socket, bytes] {
        if (!socket || *sent >= bytes.size()) {
            timer->deleteLater();
            return;
        }
        socket->write(bytes.mid((*sent)++, 1));
    });
    timer->start(everyMs);
}

void FakeResponder::flood(const QByteArray &piece, int everyMs) const
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, socket = m_socket, piece] {
        if (socket)
            socket->write(piece);
        else
            timer->deleteLater();
    });
    timer->start(everyMs);
}

void FakeResponder::drop() const
{
    // Unlike finish(), this discards whatever is still waiting to be written.
    if (m_socket) m_socket->abort();
}

FakeService::FakeService()
{
    const QString certs = QStringLiteral(LUMENFRAME_BUILD_DIR "/certs/");
    QFile certFile(certs + "server.pem"), keyFile(certs + "server.key");
    certFile.open(QIODevice::ReadOnly);
    keyFile.open(QIODevice::ReadOnly);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    // QSslServer queues a connection once its TLS handshake is done, so this signal hands over
    // sockets that are already encrypted.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeService::accept);
    // Port 0 lets the system pick a free port, which origin() then reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeService::~FakeService()
{
    // Aborting can emit disconnected, whose handler removes the socket from m_buffers; keys() is a
    // separate list, so the loop isn't disturbed.
    for (QSslSocket *socket : m_buffers.keys())
        socket->abort();
}

QString FakeService::origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }

void FakeService::on(const QByteArray &method, const QString &path, Handler handler)
{
    m_handlers.insert({method, path}, std::move(handler));
}

int FakeService::count(const QString &path) const
{
    return int(
        std::count_if(m_requests.begin(), m_requests.end(), [&](const FakeRequest &r) { return r.path == path; }));
}

void FakeService::accept()
{
    while (m_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        if (!socket) continue;
        socket->setParent(this);
        m_buffers.insert(socket, {});
        // The rate is looked at only here, so changing it leaves connections already accepted as
        // they were.
        if (m_readRate > 0) {
            readSlowly(socket);
            continue;
        }
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Bytes that came before readyRead was connected may bring no further signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void FakeService::readSlowly(QSslSocket *socket)
{
    // A rate of 1,000,000 gives steps of 100,000 bytes; rates below 10 still read one byte per
    // step.
    const qint64 step = std::max<qint64>(1, m_readRate / 10);
    // What the kernel and Qt hold for us stays small, so the client's bytes wait on its side; a few steps'
    // worth, so that each step finds its bytes decrypted and waiting.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(std::min<qint64>(step, 64 * 1024)));
    socket->setReadBufferSize(4 * step);
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, this, [this, socket, step] {
        // A disconnected socket lives on until its deferred deletion, and indexing m_buffers for
        // it would put its entry back.
        if (!m_buffers.contains(socket)) return;
        m_buffers[socket] += socket->read(step);
        handle(socket);
    });
    timer->start(100);
}

void FakeService::readFrom(QSslSocket *socket)
{
    m_buffers[socket] += socket->readAll();
    handle(socket);
}

// Called after each read, it parses the headers afresh until the request is complete.
void FakeService::handle(QSslSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    FakeRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(target.left(question < 0 ? target.size() : question));
    if (question >= 0) request.query = QString::fromUtf8(target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        // Splitting at the first colon keeps later ones in the value, and a repeated header keeps
        // its last value.
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's length: with headerEnd at 100 and a 20-byte body, 124 bytes are
    // needed.
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Emptied before the handler runs, since its answer may close the socket and remove this
    // entry, leaving the reference dangling.
    buffer.clear();
    m_requests.append(request);
    const FakeResponder responder(socket);
    const auto handler = m_handlers.find({request.method, request.path});
    if (handler == m_handlers.end()) {
        responder.json(404, R"({"error":"not_found"})");
        return;
    }
    (*handler)(request, responder);
}

} // namespace lumenframe::test

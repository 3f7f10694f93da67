#pragma once

// An in-process HTTPS server for tests that must script every answer of the service: its timing
// (held answers, no answer at all), dropped connections and redirects. It serves the build's loopback
// certificate, which the client trusts through its own TLS configuration.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QString>

#include <functional>

namespace lumenframe::test {

struct FakeRequest {
    QByteArray method;
    QString path;
    QString query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    // The urlencoded body's pairs, decoded.
    QList<QPair<QString, QString>> form() const;
    QString formValue(const QString &name) const;
};

// Answers one request, now or later; an answer not given leaves the client waiting.
class FakeResponder {
public:
    explicit FakeResponder(QSslSocket *socket = nullptr) : m_socket(socket) {}
    void respond(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
                 const QList<QPair<QByteArray, QByteArray>> &headers = {}) const;
    void json(int status, const QByteArray &body) const { respond(status, body); }
    // Closes the connection without an answer.
    void drop() const;
    // Raw bytes of an answer being written piece by piece; finish() ends it.
    void write(const QByteArray &bytes) const;
    void finish() const;
    // Writes bytes one at a time, everyMs apart, until they are all out or the client has gone.
    void drip(const QByteArray &bytes, int everyMs) const;
    // Writes `piece` every everyMs until the client has gone: an answer that never ends.
    void flood(const QByteArray &piece, int everyMs) const;
    bool isOpen() const { return m_socket; }

private:
    QPointer<QSslSocket> m_socket;
};

class FakeService : public QObject {
public:
    using Handler = std::function<void(const FakeRequest &, const FakeResponder &)>;

    FakeService();
    ~FakeService() override;

    // "https://127.0.0.1:<port>"
    QString origin() const;
    QString url(const QString &path) const { return origin() + path; }

    void on(const QByteArray &method, const QString &path, Handler handler);
    // Every request received, in order.
    const QList<FakeRequest> &requests() const { return m_requests; }
    int count(const QString &path) const;
    // Reads what clients send at about this many bytes a second from now on (0: as fast as it comes),
    // with small socket buffers, so that a client's upload goes at that speed: a slow storage host.
    void setReadRate(qint64 bytesPerSecond) { m_readRate = bytesPerSecond; }

private:
    void accept();
    void readFrom(QSslSocket *socket);
    // Reads a tenth of a second's worth every tenth of a second.
    void readSlowly(QSslSocket *socket);
    // Answers the request in the socket's buffer once all of it is there.
    void handle(QSslSocket *socket);

    QSslServer m_server;
    QMap<QPair<QByteArray, QString>, Handler> m_handlers;
    QList<FakeRequest> m_requests;
    QMap<QSslSocket *, QByteArray> m_buffers;
    qint64 m_readRate = 0;
};

} // namespace lumenframe::test

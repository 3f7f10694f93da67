#pragma once

// A network session whose answers a test writes: every request a client sends through it is recorded
// as the client built it (method, address, the headers the client set, the body), and answered on a
// later turn of the event loop by the test's script, with a status and body or a transport failure.
// Nothing reaches the network, so whatever the session's own transport would add never shows.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

namespace lumenframe::test {

struct ScriptedRequest {
    QByteArray method;
    QUrl url;
    // In the order the client set them.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return {};
    }
};

struct ScriptedAnswer {
    int status = 200;
    QByteArray body;
    // A failure below HTTP instead of an answer.
    std::optional<QNetworkReply::NetworkError> failure;

    static ScriptedAnswer json(int status, const QByteArray &body) { return {status, body, std::nullopt}; }
    static ScriptedAnswer failing(QNetworkReply::NetworkError error) { return {0, {}, error}; }
};

// One answer, delivered as Qt's own replies deliver theirs: upload progress for the whole body, then
// the status, the body and the end, all from the event loop.
class ScriptedReply : public QNetworkReply {
public:
    ScriptedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, qint64 bodySize,
                  ScriptedAnswer answer, QObject *parent)
        : QNetworkReply(parent), m_answer(std::move(answer))
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const QPointer<ScriptedReply> self(this);
        QTimer::singleShot(0, this, [self, bodySize] {
            if (!self || self->isFinished()) return;
            if (bodySize > 0) emit self->uploadProgress(bodySize, bodySize);
            self->deliver();
        });
    }

    void abort() override
    {
        if (isFinished()) return;
        m_answer = ScriptedAnswer::failing(OperationCanceledError);
        deliver();
    }

    qint64 bytesAvailable() const override { return m_body.size() - m_read + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_body.size()) - m_read);
        if (count <= 0) return isFinished() ? -1 : 0;
        std::memcpy(data, m_body.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }

private:
    void deliver()
    {
        if (m_answer.failure) {
            setError(*m_answer.failure, QStringLiteral("scripted failure"));
            setFinished(true);
            emit errorOccurred(*m_answer.failure);
        } else {
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_answer.status);
            m_body = m_answer.body;
            setFinished(true);
            emit metaDataChanged();
            if (!m_body.isEmpty()) emit readyRead();
        }
        emit finished();
    }

    ScriptedAnswer m_answer;
    QByteArray m_body;
    qint64 m_read = 0;
};

class ScriptedSession : public QNetworkAccessManager {
public:
    using Script = std::function<ScriptedAnswer(const ScriptedRequest &)>;

    explicit ScriptedSession(Script script = {}) : script(std::move(script)) {}

    Script script;
    // Every request sent through the session, in order.
    QList<ScriptedRequest> requests;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override
    {
        ScriptedRequest seen;
        switch (operation) {
        case GetOperation:
            seen.method = "GET";
            break;
        case PostOperation:
            seen.method = "POST";
            break;
        case PutOperation:
            seen.method = "PUT";
            break;
        case DeleteOperation:
            seen.method = "DELETE";
            break;
        case HeadOperation:
            seen.method = "HEAD";
            break;
        default:
            seen.method = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
            break;
        }
        seen.url = request.url();
        for (const QByteArray &name : request.rawHeaderList())
            seen.headers.append({name, request.rawHeader(name)});
        if (body) seen.body = body->readAll();
        requests.append(seen);
        ScriptedAnswer answer = script ? script(seen) : ScriptedAnswer::json(404, {});
        return new ScriptedReply(operation, request, seen.body.size(), std::move(answer), this);
    }
};

} // namespace lumenframe::test

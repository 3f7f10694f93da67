/*
 * Turns a ready-made answer into a network reply. The constructor only schedules the delivery; a
 * zero timer then reports the upload and calls deliver(), which publishes the status and body, or
 * the error, and ends the reply. abort() takes the same path with the answer swapped for a
 * cancellation. Reads are served from m_body, which stays empty until deliver() fills it.
 */
#pragma once

// One scripted answer of a ScriptedSession, delivered as Qt's own replies deliver theirs.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>

namespace lumenframe::test {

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
        // Waits for the event loop, so the caller can connect to the reply's signals before the
        // first one is emitted.
        QTimer::singleShot(0, this, [self, bodySize] {
            // An abort() before this turn has already ended the reply.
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
        // Zero means nothing yet, -1 the end: with a 10-byte body, reads of up to 8 give 8, then
        // 2, then -1.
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
            // Finished before the signals go out, so a slot that reads to the end gets -1 and not
            // 0.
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

} // namespace lumenframe::test

#pragma once

// A network session whose answers a test writes: every request a client sends through it is recorded
// as the client built it (method, address, the headers the client set, the body), and answered on a
// later turn of the event loop by the test's script, with a status and body or a transport failure.
// Nothing reaches the network, so whatever the session's own transport would add never shows.

#include "ScriptedReply.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <functional>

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

/*
 * Talks to the test service in two roles: as its administrator at the control URL, and as a
 * browser that signs a user in. Control calls carry the admin secret and give back a status or the
 * parsed request record. The sign-in loads the page, takes the request id out of its form and
 * posts it with the credentials. Each request is awaited, so a method returns only once its
 * response is in.
 */
#include "StandIn.h"

#include "Await.h"
#include "TestEnv.h"

#include "network/HTTP.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace lumenframe::test {

QString StandIn::freeEmail() { return fixtureValue("LUMENFRAME_TEST_SERVICE_FREE_EMAIL"); }
QString StandIn::freePassword() { return fixtureValue("LUMENFRAME_TEST_SERVICE_FREE_PASSWORD"); }
QString StandIn::proEmail() { return fixtureValue("LUMENFRAME_TEST_SERVICE_PRO_EMAIL"); }
QString StandIn::proPassword() { return fixtureValue("LUMENFRAME_TEST_SERVICE_PRO_PASSWORD"); }

int StandIn::control(const QByteArray &method, const QString &path, const QByteArray &json)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL") + path);
    request.headers = {{"X-Admin-Secret", fixtureValue("LUMENFRAME_TEST_SERVICE_ADMIN_SECRET").toUtf8()}};
    // For GET the json argument is ignored.
    if (method != "GET") {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = json;
    }
    return await(sendRequest(m_nam, request)).status;
}

QJsonArray StandIn::requests()
{
    HttpRequest request;
    request.url = QUrl(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL") + "/requests");
    request.headers = {{"X-Admin-Secret", fixtureValue("LUMENFRAME_TEST_SERVICE_ADMIN_SECRET").toUtf8()}};
    const QJsonDocument document = QJsonDocument::fromJson(await(sendRequest(m_nam, request)).body);
    // The record may be a bare array or an object with a "requests" member; a body that is neither
    // gives an empty array.
    if (document.isArray()) return document.array();
    return document.object().value("requests").toArray();
}

QJsonArray StandIn::requests(const QString &method, const QString &path)
{
    QJsonArray matching;
    for (const QJsonValue &entry : requests()) {
        const QJsonObject object = entry.toObject();
        if (object.value("method").toString() == method && object.value("path").toString() == path)
            matching.append(object);
    }
    return matching;
}

QUrl StandIn::authorize(const QUrl &authorizationURL, const QString &email, const QString &password,
                        const QString &action)
{
    HttpRequest page;
    page.url = authorizationURL;
    page.standardHeaders = false;
    page.headers = {{"Accept", "text/html"}};
    const HttpResponse form = await(sendRequest(m_nam, page));
    if (form.status != 200) return {};
    // The pattern needs name and value side by side in this order, so a change to the page's
    // markup ends in an empty URL.
    const auto match = QRegularExpression(QStringLiteral("name=\"request_id\" value=\"([^\"]*)\""))
                           .match(QString::fromUtf8(form.body));
    if (!match.hasMatch()) return {};

    HttpRequest submit;
    submit.method = "POST";
    // An absolute path keeps the scheme, host and port of the authorization URL and drops its
    // query.
    submit.url = authorizationURL.resolved(QUrl("/oauth/authorize"));
    submit.standardHeaders = false;
    submit.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "text/html"}};
    submit.body = FormURLEncoding::encode(
        {{"request_id", match.captured(1)}, {"email", email}, {"password", password}, {"action", action}});
    const HttpResponse answer = await(sendRequest(m_nam, submit));
    // The redirect's target is the result, so any other status gives an empty URL.
    if (answer.status != 302) return {};
    // HTTP header names ignore case.
    for (const auto &[name, value] : answer.headers)
        if (name.compare("Location", Qt::CaseInsensitive) == 0) return QUrl(QString::fromUtf8(value));
    return {};
}

} // namespace lumenframe::test

/*
 * Drives a shared test server along two routes: curl child processes for control requests, and a
 * Qt network session for sign-in and downloads. The control calls are static and block until curl
 * exits, while the session calls are awaited. Constructing a StandIn takes the cross-process lock,
 * but the static calls take no lock themselves, so a test needs a live StandIn or StandInLock
 * around them. Failures surface as std::runtime_error, except that curl and fetch return nullopt
 * and leave the decision to the caller.
 */
#include "StandIn.h"

#include "Await.h"
#include "network/Crypto.h"
#include "network/HTTP.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

#include <stdexcept>

namespace lumenframe::test {
namespace {

QString origin() { return fixtureValue("LUMENFRAME_TEST_SERVICE_ORIGIN"); }

// HTTP header names are case-insensitive, so "location" matches "Location". The first match wins,
// and an absent header gives an empty array, which signIn relies on to reject an answer without a
// redirect.
QByteArray headerOf(const HttpResponse &response, const QByteArray &name)
{
    for (const auto &[key, value] : response.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

} // namespace

// Success here means that curl exited with 0, not that the server agreed: without --fail, an
// answer with an HTTP error status still returns its body.
std::optional<QByteArray> curl(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("curl"),
                  QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                              QStringLiteral("--cacert"), fixtureValue("LUMENFRAME_TEST_SERVICE_CA")} +
                      arguments);
    // Bodies go through standard input: a scripted answer can be larger than a command line.
    process.write(input);
    // Closing the channel is what gives "--data-binary @-" its end of input; otherwise curl would
    // keep reading until its own time limit.
    process.closeWriteChannel();
    // The 40 s wait is longer than curl's 30 s limit, so a slow server normally ends as a nonzero
    // exit code from curl rather than a process killed here. A curl that can't be started also
    // lands in this branch.
    if (!process.waitForFinished(40'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

namespace {

// Test processes exclude each other only if they resolve to the same path, so they must agree on
// the state directory or all fall back to the temporary one.
QString lockPath()
{
    QString state = fixtureValue("LUMENFRAME_TEST_STATE");
    if (state.isEmpty()) state = QDir::tempPath();
    return state + QStringLiteral("/upload-tests.lock");
}

} // namespace

StandInLock::StandInLock() : m_lock(lockPath())
{
    m_lock.setStaleLockTime(0); // a holder that died is detected by its pid, never by age
    // Waits up to 600,000 ms, ten minutes, because tests queued ahead hold the lock for their
    // whole run.
    if (!m_lock.tryLock(600'000)) throw std::runtime_error("the stand-in stayed locked by another test");
}

StandInLock::~StandInLock() { m_lock.unlock(); }

// Members are constructed before this body, so the lock is already held when the origin is
// checked; if this throws, destroying m_lock releases it.
StandIn::StandIn()
{
    if (origin().isEmpty()) throw std::runtime_error("the service fixture is not running");
}

// The path is appended directly to the control address, so it must start with a slash. A DELETE or
// GET with an empty object sends no body, whereas a POST sends "{}".
QJsonDocument StandIn::control(const char *method, const QString &path, const QJsonObject &body)
{
    QStringList arguments{
        QStringLiteral("-X"), QString::fromLatin1(method),
        QStringLiteral("-H"), QStringLiteral("X-Admin-Secret: ") + fixtureValue("LUMENFRAME_TEST_SERVICE_ADMIN_SECRET"),
        QStringLiteral("-H"), QStringLiteral("Content-Type: application/json")};
    QByteArray input;
    // A POST always carries a body, so the server never waits for one.
    if (!body.isEmpty() || qstrcmp(method, "POST") == 0) {
        arguments << QStringLiteral("--data-binary") << QStringLiteral("@-");
        input = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    arguments << fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL") + path;
    const std::optional<QByteArray> answer = curl(arguments, input);
    if (!answer) throw std::runtime_error("control request failed: " + path.toStdString());
    // An answer that isn't JSON becomes a null document instead of an exception.
    return QJsonDocument::fromJson(*answer);
}

void StandIn::addFault(const QJsonObject &rule) { control("POST", QStringLiteral("/faults"), rule); }

void StandIn::clearFaults() { control("DELETE", QStringLiteral("/faults")); }

// Sends the document byte for byte. Going through control would parse and reserialise it, changing
// whitespace and key order.
void StandIn::publishRelease(const QByteArray &document)
{
    // Without a JSON content type curl labels the body as a urlencoded form, which the server refuses
    // beyond a few kilobytes.
    const std::optional<QByteArray> answer =
        curl({QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"),
              QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
              QStringLiteral("X-Admin-Secret: ") + fixtureValue("LUMENFRAME_TEST_SERVICE_ADMIN_SECRET"),
              QStringLiteral("--data-binary"), QStringLiteral("@-"),
              fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL") + QStringLiteral("/release")},
             document);
    if (!answer) throw std::runtime_error("publishing the release failed");
}

void StandIn::withdrawRelease() { control("DELETE", QStringLiteral("/release")); }

QJsonArray StandIn::requestsSince(qint64 since)
{
    return control("GET", QStringLiteral("/requests?since=%1").arg(since)).array();
}

// Fetches the whole record and takes its last entry, so it depends on the server listing requests
// in ascending order. Read it before an action and pass it to requestsSince afterwards to see only
// the new requests.
qint64 StandIn::lastSequence()
{
    const QJsonArray all = requestsSince(0);
    return all.isEmpty() ? 0 : qint64(all.last().toObject().value(QStringLiteral("seq")).toDouble());
}

QString StandIn::signIn(const QString &email, const QString &password)
{
    const QString redirect = QStringLiteral("lumenframe://oauth/callback");
    // 48 random bytes encode to 64 characters, inside the 43 to 128 that PKCE allows.
    const QString verifier = Base64URL::encode(SecureRandom::bytes(48));
    // The hash covers the encoded verifier text, not the 48 raw bytes, because the token endpoint
    // receives and hashes that text.
    const QString challenge =
        Base64URL::encode(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
    const QString state = Base64URL::encode(SecureRandom::bytes(24));

    const auto enc = [](const QString &text) { return FormURLEncoding::percentEncode(text); };
    const QUrl authorize(origin() + QStringLiteral("/oauth/authorize?response_type=code&client_id=lumenframe-mac") +
                         QStringLiteral("&redirect_uri=") + enc(redirect) + QStringLiteral("&scope=profile%20uploads") +
                         QStringLiteral("&state=") + enc(state) + QStringLiteral("&code_challenge=") + enc(challenge) +
                         QStringLiteral("&code_challenge_method=S256"));

    HttpRequest page;
    page.url = authorize;
    const HttpResponse pageAnswer = await(sendRequest(&m_session, page));
    // Matches only when value directly follows name, with one space and double quotes; a change to
    // the page's markup ends in "no sign-in page".
    const QRegularExpression field(QStringLiteral("name=\"request_id\" value=\"([^\"]+)\""));
    const QRegularExpressionMatch match = field.match(QString::fromUtf8(pageAnswer.body));
    if (pageAnswer.status != 200 || !match.hasMatch()) throw std::runtime_error("no sign-in page");

    HttpRequest approve;
    approve.method = "POST";
    approve.url = QUrl(origin() + QStringLiteral("/oauth/authorize"));
    approve.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    approve.body = FormURLEncoding::encode({{QStringLiteral("request_id"), match.captured(1)},
                                            {QStringLiteral("email"), email},
                                            {QStringLiteral("password"), password},
                                            {QStringLiteral("action"), QStringLiteral("approve")}});
    // The redirect must come back unfollowed, since the code is read from its Location header and
    // the target is an app scheme, not a web page.
    const HttpResponse approved = await(sendRequest(&m_session, approve));
    const QUrl callback(QString::fromUtf8(headerOf(approved, "Location")));
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (approved.status != 302 || code.isEmpty()) throw std::runtime_error("sign-in was not approved");

    HttpRequest exchange;
    exchange.method = "POST";
    exchange.url = QUrl(origin() + QStringLiteral("/oauth/token"));
    exchange.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The redirect address must equal the one sent to the authorize step, and the plain verifier
    // goes out only now, to be checked against the earlier challenge.
    exchange.body = FormURLEncoding::encode({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                             {QStringLiteral("code"), code},
                                             {QStringLiteral("redirect_uri"), redirect},
                                             {QStringLiteral("client_id"), QStringLiteral("lumenframe-mac")},
                                             {QStringLiteral("code_verifier"), verifier}});
    const HttpResponse tokens = await(sendRequest(&m_session, exchange));
    const QString accessToken =
        QJsonDocument::fromJson(tokens.body).object().value(QStringLiteral("access_token")).toString();
    if (tokens.status != 200 || accessToken.isEmpty()) throw std::runtime_error("no access token");
    return accessToken;
}

QString StandIn::signInFree()
{
    return signIn(fixtureValue("LUMENFRAME_TEST_SERVICE_FREE_EMAIL"),
                  fixtureValue("LUMENFRAME_TEST_SERVICE_FREE_PASSWORD"));
}

QString StandIn::signInPro()
{
    return signIn(fixtureValue("LUMENFRAME_TEST_SERVICE_PRO_EMAIL"),
                  fixtureValue("LUMENFRAME_TEST_SERVICE_PRO_PASSWORD"));
}

std::optional<QByteArray> StandIn::fetch(const QUrl &url)
{
    HttpRequest request;
    request.url = url;
    // Images and recordings come back here, far larger than any answer the client itself reads.
    request.maxResponseBytes = qint64(1) << 30;
    try {
        const HttpResponse response = await(sendRequest(&m_session, request));
        if (response.status != 200) return std::nullopt;
        return response.body;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace lumenframe::test

/*
 * Turns OAuth sign-in steps into HTTP requests and checks what comes back before handing it on as
 * plain values. Data runs from discover, whose metadata has passed validate, through
 * AuthorizationRequest::make to the browser, then from the callback through code to exchange,
 * which yields the tokens that userInfo, refresh and revoke take. The later calls use the metadata
 * they are given without checking it again, so it should come from discover with the same
 * configuration. Nothing is remembered between calls; the caller keeps the metadata, the request
 * and the tokens. Failures surface as OAuthError kinds that callers can tell apart, except in
 * revoke, which answers false.
 */
#include "auth/OAuth.h"

#include "network/Cairnpost.h"
#include "network/Crypto.h"
#include "network/HTTP.h"
#include "upload/ServiceJson.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace lumenframe {

// MARK: OAuthConfig

QUrl appendingPathComponent(const QUrl &url, const QString &component)
{
    QUrl result = url;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    result.setPath(path + component);
    return result;
}

QUrl OAuthConfig::metadataURL() const
{
    return appendingPathComponent(issuer, QStringLiteral(".well-known/oauth-authorization-server"));
}

QString OAuthConfig::callbackScheme() const
{
    const QString scheme = redirectURI.scheme();
    return scheme.isEmpty() ? QStringLiteral("lumenframe") : scheme;
}

const OAuthConfig &OAuthConfig::cairnpost()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference.
    static const OAuthConfig config{Cairnpost::origin(),
                                    QStringLiteral("lumenframe-mac"),
                                    QUrl(QStringLiteral("lumenframe://oauth/callback")),
                                    {QStringLiteral("profile"), QStringLiteral("uploads")}};
    return config;
}

// MARK: OAuthError

OAuthError OAuthError::invalidMetadata(QString detail)
{
    OAuthError e(Kind::invalidMetadata);
    e.m_detail = std::move(detail);
    return e;
}

OAuthError OAuthError::authorizationFailed(QString error)
{
    OAuthError e(Kind::authorizationFailed);
    e.m_detail = std::move(error);
    return e;
}

// error is none when the body carried no usable text. description() then shows the status alone,
// "(HTTP 503)", instead of "(HTTP 400, invalid_scope)".
OAuthError OAuthError::server(int status, std::optional<QString> error)
{
    OAuthError e(Kind::server);
    e.m_status = status;
    e.m_error = std::move(error);
    return e;
}

QString OAuthError::description() const
{
    // There is no default branch, so a compiler that checks switches can point at a kind added
    // without a message. The empty string after the switch is reached only by a value outside the
    // enum.
    switch (m_kind) {
    case Kind::invalidMetadata:
        return QStringLiteral("Cairnpost sign-in isn't available (") + m_detail + QLatin1Char(')');
    case Kind::authorizationFailed:
        return QStringLiteral("Sign-in failed (") + m_detail + QLatin1Char(')');
    case Kind::server:
        return QStringLiteral("Cairnpost sign-in failed (HTTP ") + QString::number(m_status) +
               (m_error ? QStringLiteral(", ") + *m_error : QString()) + QLatin1Char(')');
    case Kind::unavailable:
        return QStringLiteral("Sign-in isn't available on Cairnpost yet. Uploads still work without an account");
    case Kind::stateMismatch:
        return QStringLiteral("The sign-in response didn't match this request. Try again");
    case Kind::accessDenied:
        return QStringLiteral("Sign-in was declined");
    case Kind::missingCode:
        return QStringLiteral("Cairnpost didn't return a sign-in code");
    case Kind::invalidGrant:
        return QStringLiteral("Your Cairnpost sign-in expired. Sign in again");
    case Kind::unauthorized:
        return QStringLiteral("Cairnpost didn't accept the sign-in");
    case Kind::offline:
        return QStringLiteral("You're offline");
    case Kind::invalidResponse:
        return QStringLiteral("Cairnpost sent an unexpected sign-in response");
    case Kind::notSignedIn:
        return QStringLiteral("Not signed in");
    case Kind::cancelled:
        return QStringLiteral("Sign-in cancelled");
    }
    return {};
}

const char *OAuthError::what() const noexcept
{
    // The returned pointer must stay valid after the call, so the bytes live in the error object
    // itself rather than in a temporary. They are made on the first call; equality ignores them,
    // so calling what() doesn't change how two errors compare.
    if (m_what.isEmpty()) m_what = description().toUtf8();
    return m_what.constData();
}

// MARK: AuthorizationServerMetadata

namespace {

// A URL member: a non-empty string that parses strictly. Null and missing read as absent.
enum class Read { absent, ok, bad };
// out is written only when the result is ok, so callers can pass a slot that already holds a
// default.
Read readURL(const QJsonObject &object, const char *key, QUrl &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return Read::absent;
    if (!value.isString() || value.toString().isEmpty()) return Read::bad;
    // Strict parsing refuses malformed text that the tolerant mode would quietly repair. A
    // relative reference such as "token" still counts as valid here; validate refuses it later
    // because it has no https scheme.
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid()) return Read::bad;
    out = url;
    return Read::ok;
}

// Unlike readURL, this accepts an empty string as ok. A caller that needs text has to test for it,
// as tokenRequest does for the access token.
Read readString(const QJsonObject &object, const char *key, QString &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return Read::absent;
    if (!value.isString()) return Read::bad;
    out = value.toString();
    return Read::ok;
}

QString trimmingSlashes(QString text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && text[first] == QLatin1Char('/'))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char('/'))
        --last;
    return text.mid(first, last - first);
}

} // namespace

std::optional<AuthorizationServerMetadata> AuthorizationServerMetadata::fromJson(const QByteArray &body)
{
    const auto object = ServiceJson::object(body);
    if (!object) return std::nullopt;
    AuthorizationServerMetadata m;
    if (readString(*object, "issuer", m.issuer) != Read::ok) return std::nullopt;
    if (readURL(*object, "authorization_endpoint", m.authorizationEndpoint) != Read::ok) return std::nullopt;
    if (readURL(*object, "token_endpoint", m.tokenEndpoint) != Read::ok) return std::nullopt;
    // These two may be missing, but a present one of the wrong type rejects the whole document.
    // Reading into a local leaves the slot empty when the member is absent, which is what makes
    // revocationURL and userinfoURL use their fallback paths.
    for (auto [key, slot] : {std::pair{"revocation_endpoint", &m.revocationEndpoint},
                             std::pair{"userinfo_endpoint", &m.userinfoEndpoint}}) {
        QUrl url;
        const Read read = readURL(*object, key, url);
        if (read == Read::bad) return std::nullopt;
        if (read == Read::ok) *slot = url;
    }
    const QJsonValue methods = object->value(QLatin1String("code_challenge_methods_supported"));
    if (!methods.isUndefined() && !methods.isNull()) {
        if (!methods.isArray()) return std::nullopt;
        QStringList list;
        // One entry that isn't a string rejects the document, rather than being dropped from the
        // list.
        for (const QJsonValue &method : methods.toArray()) {
            if (!method.isString()) return std::nullopt;
            list.append(method.toString());
        }
        m.codeChallengeMethodsSupported = list;
    }
    return m;
}

void AuthorizationServerMetadata::validate(const OAuthConfig &config) const
{
    if (trimmingSlashes(config.issuer.toString()) != trimmingSlashes(issuer))
        throw OAuthError::invalidMetadata(QStringLiteral("issuer ") + issuer);
    // Optional endpoints join the check only when the document named them. The fallbacks are built
    // from the configured issuer, so they are on its host already.
    std::vector<QUrl> endpoints{authorizationEndpoint, tokenEndpoint};
    if (revocationEndpoint) endpoints.push_back(*revocationEndpoint);
    if (userinfoEndpoint) endpoints.push_back(*userinfoEndpoint);
    for (const QUrl &endpoint : endpoints) {
        // The host must be equal, not merely related: with the issuer on "example.com", an
        // endpoint on "auth.example.com" is refused. https is required even if the configured
        // issuer uses another scheme.
        if (endpoint.scheme() != QLatin1String("https") || endpoint.host() != config.issuer.host())
            throw OAuthError::invalidMetadata(QStringLiteral("endpoint ") + endpoint.toString());
    }
    // A missing list passes, since a server may support S256 without announcing it. A list that is
    // present but empty, or that names other methods only, is refused.
    if (codeChallengeMethodsSupported && !codeChallengeMethodsSupported->contains(QStringLiteral("S256")))
        throw OAuthError::invalidMetadata(QStringLiteral("no S256 PKCE"));
}

QUrl AuthorizationServerMetadata::revocationURL(const OAuthConfig &config) const
{
    return revocationEndpoint ? *revocationEndpoint
                              : appendingPathComponent(config.issuer, QStringLiteral("api/oauth/revoke"));
}

QUrl AuthorizationServerMetadata::userinfoURL(const OAuthConfig &config) const
{
    return userinfoEndpoint ? *userinfoEndpoint
                            : appendingPathComponent(config.issuer, QStringLiteral("api/oauth/userinfo"));
}

// MARK: PKCE

PKCE PKCE::generate() { return fromVerifier(Base64URL::encode(SecureRandom::bytes(48))); }

PKCE PKCE::fromVerifier(const QString &verifier)
{
    return PKCE{verifier, challengeFor(verifier), QStringLiteral("S256")};
}

QString PKCE::challengeFor(const QString &verifier)
{
    // The hash covers the verifier's text, not the random bytes it was encoded from, because the
    // server hashes the code_verifier string that exchange sends. SHA-256 gives 32 bytes, 256
    // bits, which at 6 bits a character take 43 characters without padding.
    return Base64URL::encode(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// MARK: AuthorizationRequest

namespace {

// Percent-encoding for one query name or value: what a query allows passes, except the characters
// that would change how the query splits ("&", "=", "+", "#").
QString encodeQueryComponent(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    static const QByteArray allowed = "-._~!$'()*,;:@/?";
    QString out;
    for (const char byte : text.toUtf8()) {
        // char may be signed, and a negative byte would give a wrong index into hex. As unsigned,
        // the two UTF-8 bytes of "é", C3 and A9, become "%C3%A9": C3 >> 4 is 12, "C", and C3 & 0xF
        // is 3.
        const auto c = quint8(byte);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || allowed.contains(char(c))) {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

// The first item with this name; an item without "=" counts as absent.
std::optional<QString> firstItem(const QList<QPair<QString, QString>> &items, const QString &name)
{
    for (const auto &[key, value] : items) {
        // The first item with the name decides even when a later one has a value: "state&state=x"
        // gives none.
        if (key != name) continue;
        if (value.isNull()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

// The verifier stays in the returned request and never enters the URL; the browser carries only
// its challenge. The caller needs it again for exchange, after code has accepted the callback.
AuthorizationRequest AuthorizationRequest::make(const AuthorizationServerMetadata &metadata, const OAuthConfig &config,
                                                const PKCE &pkce, const QString &state)
{
    QUrl url = metadata.authorizationEndpoint;
    const QList<QPair<QString, QString>> added{
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), config.clientID},
        {QStringLiteral("redirect_uri"), config.redirectURI.toString()},
        {QStringLiteral("scope"), config.scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), pkce.challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    // A query the endpoint already has is kept, in encoded form so its escapes survive, and the
    // new items follow it: "a=1" becomes "a=1&response_type=code&...". The added items have their
    // "+" escaped already, so the replacement after the loop matters for this earlier part.
    QString query = url.query(QUrl::FullyEncoded);
    for (const auto &[name, value] : added) {
        if (!query.isEmpty()) query += QLatin1Char('&');
        query += encodeQueryComponent(name) + QLatin1Char('=') + encodeQueryComponent(value);
    }
    // A "+" would read as a space at many servers.
    query.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    // The text is already percent-encoded and must be taken that way; treated as decoded text,
    // "%20" would become "%2520".
    url.setQuery(query, QUrl::StrictMode);
    return AuthorizationRequest{url, state, pkce, config.redirectURI};
}

QString AuthorizationRequest::code(const QUrl &callback) const
{
    if (callback.scheme() != redirectURI.scheme() || callback.host() != redirectURI.host() ||
        callback.path() != redirectURI.path())
        throw OAuthError(OAuthError::Kind::invalidResponse);
    if (!callback.isValid() || !callback.hasQuery()) throw OAuthError(OAuthError::Kind::invalidResponse);
    const auto items = QUrlQuery(callback).queryItems(QUrl::FullyDecoded);

    const auto receivedState = firstItem(items, QStringLiteral("state"));
    // Checked before "error" and "code" are read, so an answer that belongs to another request can
    // neither report a failure for this one nor supply its code.
    if (!receivedState || *receivedState != state) throw OAuthError(OAuthError::Kind::stateMismatch);
    // An error wins over a code when the callback has both.
    if (const auto error = firstItem(items, QStringLiteral("error"))) {
        if (*error == QLatin1String("access_denied")) throw OAuthError(OAuthError::Kind::accessDenied);
        throw OAuthError::authorizationFailed(*error);
    }
    const auto code = firstItem(items, QStringLiteral("code"));
    // "code=" with nothing after it is treated like a missing code.
    if (code && !code->isEmpty()) return *code;
    throw OAuthError(OAuthError::Kind::missingCode);
}

// MARK: OAuthClient

double systemNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

OAuthClient::OAuthClient(OAuthConfig config, QNetworkAccessManager *session, std::function<double()> now)
    : m_config(std::move(config)), m_session(session), m_now(std::move(now))
{
}

namespace {

using namespace std::chrono_literals;

// Sends a request; a failure the user should see as being offline becomes OAuthError::offline, and an
// answer too large to be a real one becomes the request's own error for an unreadable answer.
QCoro::Task<HttpResponse> send(QNetworkAccessManager *session, HttpRequest request,
                               std::shared_ptr<RequestCancellation> cancel = {},
                               OAuthError unreadable = OAuthError(OAuthError::Kind::invalidResponse))
{
    try {
        // The await must stay inside the try: the request's exceptions surface here, and a task
        // handed back unawaited would carry them past the handlers below.
        co_return co_await sendRequest(session, std::move(request), std::move(cancel));
    } catch (const TransportError &error) {
        // Other transport failures are rethrown unchanged, so callers must expect TransportError
        // besides OAuthError.
        if (NetworkErrors::isOffline(error)) throw OAuthError(OAuthError::Kind::offline);
        throw;
    } catch (const ResponseTooLarge &) {
        throw unreadable;
    }
}

// "error" of an error body when it is a string; anything else counts as none.
std::optional<QString> errorMember(const QByteArray &body)
{
    // A body that isn't a JSON object, such as an HTML error page, gives none, and the resulting
    // error then shows just the status.
    const auto object = ServiceJson::object(body);
    if (!object) return std::nullopt;
    const QJsonValue error = object->value(QLatin1String("error"));
    if (!error.isString()) return std::nullopt;
    return error.toString();
}

// The parameters go in the body, which keeps codes and tokens out of the URL, where logs tend to
// record them.
HttpRequest formPost(const QUrl &url, const QList<QPair<QString, QString>> &form, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = FormURLEncoding::encode(form);
    request.timeout = timeout;
    return request;
}

} // namespace

QCoro::Task<AuthorizationServerMetadata> OAuthClient::discover(std::shared_ptr<RequestCancellation> cancel) const
{
    HttpRequest request;
    request.url = m_config.metadataURL();
    request.timeout = 20s;
    const HttpResponse response = co_await send(m_session, std::move(request), std::move(cancel),
                                                OAuthError::invalidMetadata(QStringLiteral("unreadable document")));
    // Kept apart from other failures because it means the server has no discovery document, so the
    // user reads that sign-in isn't available yet instead of an error with a status.
    if (response.status == 404) throw OAuthError(OAuthError::Kind::unavailable);
    if (!response.isSuccess())
        throw OAuthError::invalidMetadata(QStringLiteral("HTTP ") + QString::number(response.status));
    const auto metadata = AuthorizationServerMetadata::fromJson(response.body);
    if (!metadata) throw OAuthError::invalidMetadata(QStringLiteral("unreadable document"));
    // Throws before the metadata is returned, so no caller receives endpoints that failed the
    // check.
    metadata->validate(m_config);
    co_return *metadata;
}

// The parameters are taken by value because the coroutine suspends during the request; references
// to a caller's temporaries could dangle by the time it resumes.
QCoro::Task<TokenSet> OAuthClient::exchange(QString code, QString verifier, AuthorizationServerMetadata metadata) const
{
    // redirect_uri must be the same text that make put in the authorization URL, since the server
    // compares the two. Both take it from the configuration, so the same one has to serve both
    // steps.
    QList<QPair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), m_config.redirectURI.toString()},
        {QStringLiteral("client_id"), m_config.clientID},
        {QStringLiteral("code_verifier"), verifier},
    };
    // No refresh token was sent, so there is none to fall back on: if the answer has none, neither
    // does the token set. The empty last argument means this request can't be cancelled.
    co_return co_await tokenRequest(std::move(form), std::nullopt, metadata.tokenEndpoint, {});
}

QCoro::Task<TokenSet> OAuthClient::refresh(QString refreshToken, AuthorizationServerMetadata metadata,
                                           std::shared_ptr<RequestCancellation> cancel) const
{
    // No scope is sent, which in OAuth asks for the same scope as the original grant.
    QList<QPair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), m_config.clientID},
    };
    // The refresh token goes along a second time, outside the form, so that tokenRequest can keep
    // it when the answer brings no new one.
    co_return co_await tokenRequest(std::move(form), refreshToken, metadata.tokenEndpoint, std::move(cancel));
}

QCoro::Task<TokenSet> OAuthClient::tokenRequest(QList<QPair<QString, QString>> form,
                                                std::optional<QString> sentRefreshToken, QUrl endpoint,
                                                std::shared_ptr<RequestCancellation> cancel) const
{
    HttpRequest request = formPost(endpoint, form, 20s);
    const HttpResponse response = co_await send(m_session, std::move(request), std::move(cancel));
    if (!response.isSuccess()) {
        const auto error = errorMember(response.body);
        // Singled out because it means the code or refresh token itself is no longer accepted, so
        // repeating the request can't help. Any other refusal keeps its status and error text.
        if (error == QStringLiteral("invalid_grant")) throw OAuthError(OAuthError::Kind::invalidGrant);
        throw OAuthError::server(response.status, error);
    }
    const auto object = ServiceJson::object(response.body);
    if (!object) throw OAuthError(OAuthError::Kind::invalidResponse);
    TokenSet tokens;
    QString tokenType, refreshToken, scope;
    // The one required member. An empty token is refused too, as it could not authorize anything.
    if (readString(*object, "access_token", tokens.accessToken) != Read::ok || tokens.accessToken.isEmpty())
        throw OAuthError(OAuthError::Kind::invalidResponse);
    const Read type = readString(*object, "token_type", tokenType);
    const Read refreshRead = readString(*object, "refresh_token", refreshToken);
    const Read scopeRead = readString(*object, "scope", scope);
    if (type == Read::bad || refreshRead == Read::bad || scopeRead == Read::bad)
        throw OAuthError(OAuthError::Kind::invalidResponse);
    // A missing type is accepted as bearer, and case doesn't matter: "Bearer" and "bearer" both
    // pass.
    if (type == Read::ok && tokenType.toLower() != QLatin1String("bearer"))
        throw OAuthError(OAuthError::Kind::invalidResponse);
    // One hour, used when expires_in is missing or null. A lifetime sent as a string, "3600", is
    // refused rather than converted.
    double expiresIn = 3600;
    const QJsonValue expires = object->value(QLatin1String("expires_in"));
    if (!expires.isUndefined() && !expires.isNull()) {
        if (!expires.isDouble()) throw OAuthError(OAuthError::Kind::invalidResponse);
        expiresIn = expires.toDouble();
    }
    // A server that rotates refresh tokens sends a new one, which replaces the old. Otherwise the
    // one just sent stays in use; without this fallback the next refresh would have no token.
    tokens.refreshToken = refreshRead == Read::ok ? std::optional(refreshToken) : sentRefreshToken;
    // The clock is read after the answer has arrived. With now at 1000.5 and a lifetime of 3600,
    // expiresAt is 4600.5, and needsRefresh with a leeway of 60 turns true at 4540.5.
    tokens.expiresAt = m_now() + expiresIn;
    if (scopeRead == Read::ok) tokens.scope = scope;
    co_return tokens;
}

QCoro::Task<Account> OAuthClient::userInfo(QString accessToken, AuthorizationServerMetadata metadata) const
{
    HttpRequest request;
    request.url = metadata.userinfoURL(m_config);
    request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}};
    request.timeout = 20s;
    const HttpResponse response = co_await send(m_session, std::move(request));
    // Has its own kind so that a caller can tell a refused access token, which a refresh may cure,
    // from a server failure.
    if (response.status == 401) throw OAuthError(OAuthError::Kind::unauthorized);
    if (!response.isSuccess()) throw OAuthError::server(response.status, errorMember(response.body));
    const auto object = ServiceJson::object(response.body);
    // A body that isn't an object and an object that isn't an account both end as none, and so as
    // the same invalidResponse.
    const auto account = object ? Account::fromJson(*object) : std::nullopt;
    if (!account) throw OAuthError(OAuthError::Kind::invalidResponse);
    co_return *account;
}

QCoro::Task<bool> OAuthClient::revoke(QString token, QString hint, AuthorizationServerMetadata metadata) const
{
    QList<QPair<QString, QString>> form{
        {QStringLiteral("token"), token},
        {QStringLiteral("token_type_hint"), hint},
        {QStringLiteral("client_id"), m_config.clientID},
    };
    // Calls sendRequest directly, not send: sorting failures into kinds would be wasted where each
    // of them becomes false. A caller that has to know whether the token was revoked must look at
    // the result, as no exception will tell it.
    try {
        const HttpResponse response =
            co_await sendRequest(m_session, formPost(metadata.revocationURL(m_config), form, 10s));
        co_return response.isSuccess();
    } catch (...) {
        co_return false;
    }
}

} // namespace lumenframe

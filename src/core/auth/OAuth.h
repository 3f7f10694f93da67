#pragma once

// The client side of the service's OAuth 2 sign-in: a public client using the authorization-code
// grant with PKCE (S256). It keeps no state between calls: every operation takes values and returns
// values or throws OAuthError (a transport failure that is not "offline" passes as TransportError).

#include "auth/Account.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lumenframe {

class RequestCancellation;

struct OAuthConfig {
    QUrl issuer;
    QString clientID;
    QUrl redirectURI;
    QStringList scopes;

    friend bool operator==(const OAuthConfig &, const OAuthConfig &) = default;

    // issuer + "/.well-known/oauth-authorization-server"
    QUrl metadataURL() const;
    // The redirect's scheme, or "lumenframe" when it has none: the scheme the browser hands back.
    QString callbackScheme() const;

    // The service's own client: the build's origin, "lumenframe-mac", "lumenframe://oauth/callback",
    // scopes "profile" and "uploads".
    static const OAuthConfig &cairnpost();
};

// Appends one path component with exactly one "/" between it and the URL's path.
QUrl appendingPathComponent(const QUrl &url, const QString &component);

class OAuthError : public std::exception {
public:
    enum class Kind {
        invalidMetadata,
        authorizationFailed,
        server,
        unavailable,
        stateMismatch,
        accessDenied,
        missingCode,
        invalidGrant,
        unauthorized,
        offline,
        invalidResponse,
        notSignedIn,
        cancelled,
    };

    explicit OAuthError(Kind kind) : m_kind(kind) {}
    static OAuthError invalidMetadata(QString detail);
    static OAuthError authorizationFailed(QString error);
    static OAuthError server(int status, std::optional<QString> error);

    Kind kind() const { return m_kind; }
    // The detail of invalidMetadata, the error of authorizationFailed.
    const QString &detail() const { return m_detail; }
    int status() const { return m_status; }
    const std::optional<QString> &error() const { return m_error; }

    // The message the user sees.
    QString description() const;
    const char *what() const noexcept override;

    friend bool operator==(const OAuthError &a, const OAuthError &b)
    {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail && a.m_status == b.m_status && a.m_error == b.m_error;
    }

private:
    Kind m_kind;
    QString m_detail;
    int m_status = 0;
    std::optional<QString> m_error;
    mutable QByteArray m_what;
};

// The discovery document (RFC 8414), as far as this client reads it.
struct AuthorizationServerMetadata {
    QString issuer;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::optional<QUrl> revocationEndpoint;
    std::optional<QUrl> userinfoEndpoint;
    std::optional<QStringList> codeChallengeMethodsSupported;

    friend bool operator==(const AuthorizationServerMetadata &, const AuthorizationServerMetadata &) = default;

    // None when the body is not a JSON object with the required members of the right types.
    static std::optional<AuthorizationServerMetadata> fromJson(const QByteArray &body);

    // Keeps every endpoint on the issuer's host over https, so no token or code can be sent elsewhere.
    // Throws invalidMetadata.
    void validate(const OAuthConfig &config) const;

    QUrl revocationURL(const OAuthConfig &config) const;
    QUrl userinfoURL(const OAuthConfig &config) const;
};

struct PKCE {
    QString verifier;
    QString challenge;
    QString method = QStringLiteral("S256");

    friend bool operator==(const PKCE &, const PKCE &) = default;

    // A verifier of 48 random bytes (64 characters) with its challenge.
    static PKCE generate();
    static PKCE fromVerifier(const QString &verifier);
    // base64url(SHA-256(verifier)), 43 characters.
    static QString challengeFor(const QString &verifier);
};

// What the caller keeps while the browser is open.
struct AuthorizationRequest {
    QUrl url;
    QString state;
    PKCE pkce;
    QUrl redirectURI;

    friend bool operator==(const AuthorizationRequest &, const AuthorizationRequest &) = default;

    static AuthorizationRequest make(const AuthorizationServerMetadata &metadata, const OAuthConfig &config,
                                     const PKCE &pkce, const QString &state);

    // Checks the callback against this request (address, state, error) and returns its code.
    // Throws invalidResponse, stateMismatch, accessDenied, authorizationFailed or missingCode.
    QString code(const QUrl &callback) const;
};

struct TokenSet {
    QString accessToken;
    std::optional<QString> refreshToken;
    // Seconds since 1970-01-01 00:00 UTC, with fraction.
    double expiresAt = 0;
    std::optional<QString> scope;

    friend bool operator==(const TokenSet &, const TokenSet &) = default;

    // True when the tokens expire within leeway seconds of at (or have expired).
    bool needsRefresh(double at, double leeway) const { return expiresAt - at <= leeway; }
};

// Seconds since 1970 from the system clock.
double systemNow();

class OAuthClient {
public:
    // session must outlive the client and every request it sends.
    OAuthClient(OAuthConfig config, QNetworkAccessManager *session, std::function<double()> now = systemNow);

    const OAuthConfig &config() const { return m_config; }

    QCoro::Task<AuthorizationServerMetadata> discover(std::shared_ptr<RequestCancellation> cancel = {}) const;
    QCoro::Task<TokenSet> exchange(QString code, QString verifier, AuthorizationServerMetadata metadata) const;
    QCoro::Task<TokenSet> refresh(QString refreshToken, AuthorizationServerMetadata metadata,
                                  std::shared_ptr<RequestCancellation> cancel = {}) const;
    QCoro::Task<Account> userInfo(QString accessToken, AuthorizationServerMetadata metadata) const;
    // True when the server accepted; never throws.
    QCoro::Task<bool> revoke(QString token, QString hint, AuthorizationServerMetadata metadata) const;

private:
    QCoro::Task<TokenSet> tokenRequest(QList<QPair<QString, QString>> form, std::optional<QString> sentRefreshToken,
                                       QUrl endpoint, std::shared_ptr<RequestCancellation> cancel) const;

    OAuthConfig m_config;
    QNetworkAccessManager *m_session;
    std::function<double()> m_now;
};

} // namespace lumenframe

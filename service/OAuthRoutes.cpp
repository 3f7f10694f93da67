// The OAuth 2 authorization server: discovery, the sign-in page, tokens, user info and revocation.
#include "Crypto.h"
#include "Http.h"
#include "Server.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace lumenframe::standin {

using nlohmann::json;

namespace {

// The display name is what the sign-in page shows. Redirect URIs are compared as whole strings, so
// one with an added query or trailing slash is a different URI and is refused.
struct Client {
    std::string displayName;
    std::set<std::string> redirectUris;
};

// The public clients we know; a public client has no secret, so its redirect URI is what binds a
// code to it.
const std::map<std::string, Client> &clients()
{
    // Built once, on the first call, and then shared. Callers compare iterators from separate
    // clients() calls, such as find() against end(), which holds only because each call returns
    // this same map.
    static const std::map<std::string, Client> known = {
        {"lumenframe-mac", {"Lumenframe", {"lumenframe://oauth/callback"}}},
    };
    return known;
}

// The scopes an authorization request may name. The discovery document and signInPage spell out
// the same names separately, so a new scope has to be added in those places too.
const std::set<std::string> kScopes = {"profile", "uploads"};
// Takes the place of a scope parameter that is missing or holds nothing but whitespace.
constexpr const char *kDefaultScope = "profile uploads";
// Failed passwords on one sign-in page before it must be started again from the application.
constexpr int kMaxPasswordAttempts = 5;

// Splits at whitespace and skips runs of it, so " profile   uploads " gives two items and a blank
// string gives none. Order and repeats are kept.
std::vector<std::string> splitScope(const std::string &scope)
{
    std::vector<std::string> items;
    std::istringstream in(scope);
    for (std::string item; in >> item;) items.push_back(item);
    return items;
}

// Checks the form PKCE sets for a code verifier: 43 to 128 characters from letters, digits and
// "-._~". The loop uses unsigned char because std::isalnum is undefined for negative values.
bool isVerifier(const std::string &text)
{
    if (text.size() < 43 || text.size() > 128) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
    return true;
}

// Writes whole numbers without a fraction: 3600.0 becomes 3600 in the JSON, while 0.5 stays 0.5.
// The bound keeps the cast within the range of int64; infinity passes the floor test but fails the
// bound, and so stays a double.
json seconds(double value)
{
    if (std::floor(value) == value && std::fabs(value) < 1e15) return static_cast<std::int64_t>(value);
    return value;
}

constexpr const char *kSignInPageStyle =
    "body{font-family:sans-serif;max-width:26em;margin:3em auto;padding:0 1em}"
    "label{display:block;margin:.8em 0}input{display:block;width:100%;padding:.4em;box-sizing:border-box}"
    "button{margin:1em .5em 0 0;padding:.5em 1em}.error{color:#b00020}";

// Builds the page for the first visit and again after a wrong password, with the same request id
// so that the next form finds the same pending request. The e-mail is filled in again, the
// password is not. Values that come from outside go through htmlEscape; the scope list is put in
// as it is because it consists of fixed text.
std::string signInPage(const std::string &requestId, const PendingAuthorization &pending, const std::string &email,
                       const std::string &error)
{
    // Falls back to the bare client id when the client is not in the table.
    const auto client = clients().find(pending.clientId);
    const std::string app = client != clients().end() ? client->second.displayName : pending.clientId;
    std::string wants;
    for (const std::string &scope : splitScope(pending.scope)) {
        if (scope == "profile") wants += "<li>see your name, e-mail and plan</li>";
        if (scope == "uploads") wants += "<li>upload captures and recordings to your account</li>";
    }
    // The stylesheet names the page: a browser that shows the page fetches it, which tells a page in
    // front of a person from one that was only asked for (see PendingSignIns).
    std::string html =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in to Cairnpost</title>"
        "<link rel=\"stylesheet\" href=\"" +
        http::htmlEscape(http::appendQuery("/oauth/page.css", {{"request_id", requestId}})) +
        "\"></head><body>"
        "<h1>Sign in to Cairnpost</h1><p><strong>" +
        http::htmlEscape(app) + "</strong> would like to:</p><ul>" + wants + "</ul>";
    // Empty on the first visit, which leaves the paragraph out.
    if (!error.empty()) html += "<p class=\"error\" role=\"alert\">" + http::htmlEscape(error) + "</p>";
    // The form carries only the request id, the credentials and the chosen action; client,
    // redirect URI and scope stay in the pending record on the server. Both buttons are named
    // "action", so the browser sends the value of the one pressed. Enter in a field presses the
    // first submit button, so the order of the two matters.
    html += "<form method=\"post\" action=\"/oauth/authorize\">"
            "<input type=\"hidden\" name=\"request_id\" value=\"" +
            http::htmlEscape(requestId) +
            "\">"
            "<label>E-mail<input name=\"email\" type=\"email\" autocomplete=\"username\" value=\"" +
            http::htmlEscape(email) +
            "\"></label>"
            "<label>Password<input name=\"password\" type=\"password\" autocomplete=\"current-password\"></label>"
            "<button type=\"submit\" name=\"action\" value=\"approve\">Sign in and allow</button>"
            "<button type=\"submit\" name=\"action\" value=\"deny\">Decline</button>"
            "</form></body></html>";
    return html;
}

// A closing page without a form. Its style is inline, so showing it does not fetch
// /oauth/page.css, which would mark a sign-in page as opened.
std::string messagePage(const std::string &title, const std::string &text)
{
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + http::htmlEscape(title) +
           "</title></head><body style=\"font-family:sans-serif;max-width:26em;margin:3em auto\"><h1>" +
           http::htmlEscape(title) + "</h1><p>" + http::htmlEscape(text) + "</p></body></html>";
}

void tokenError(httplib::Response &res, int status, const std::string &error, const std::string &description)
{
    http::sendError(res, status, error, description);
    res.set_header("Pragma", "no-cache");
}

} // namespace

// Control runs through these handlers in order. GET /oauth/authorize stores a pending request,
// POST /oauth/authorize exchanges it for a code, and /oauth/token exchanges the code for a grant
// with an access and a refresh token, which user info and revocation then work on. Codes and
// tokens are stored under their SHA-256 hash, so each lookup hashes the presented value first.
void StandinServer::addOAuthRoutes()
{
    m_server->Get("/.well-known/oauth-authorization-server", guarded([this](const httplib::Request &, httplib::Response &res) {
        // The JSON library reads a braced list as an object only if each item is a pair that
        // starts with a string. The outer list therefore becomes an object, and the inner lists of
        // plain strings become arrays.
        json doc = {
            {"issuer", m_options.origin},
            {"authorization_endpoint", url("/oauth/authorize")},
            {"token_endpoint", url("/oauth/token")},
            {"response_types_supported", {"code"}},
            {"grant_types_supported", {"authorization_code", "refresh_token"}},
            {"code_challenge_methods_supported", {"S256"}},
            {"token_endpoint_auth_methods_supported", {"none"}},
            {"scopes_supported", {"profile", "uploads"}},
        };
        // The setting changes only what is advertised; both endpoints are registered below either
        // way.
        if (m_settings.get().advertiseOptionalEndpoints) {
            doc["revocation_endpoint"] = url("/api/oauth/revoke");
            doc["userinfo_endpoint"] = url("/api/oauth/userinfo");
        }
        http::sendJson(res, 200, doc);
    }));

    // The sign-in page. Problems with the client or its redirect URI are shown here and never sent
    // to the redirect URI, which might not belong to the client; every other problem goes back to
    // the application as an "error" on its redirect URI.
    m_server->Get("/oauth/authorize", guarded([this](const httplib::Request &req, httplib::Response &res) {
        // Gives no value for a parameter that is missing and for one that is repeated, so a
        // request with two client_id values is refused like one with none.
        auto single = [&](const char *name) -> std::optional<std::string> {
            if (req.get_param_value_count(name) != 1) return std::nullopt;
            return req.get_param_value(name);
        };
        const auto clientId = single("client_id");
        const auto redirectUri = single("redirect_uri");
        const auto client = clientId ? clients().find(*clientId) : clients().end();
        if (client == clients().end()) {
            http::sendHtml(res, 400, messagePage("Sign-in failed", "This application isn't known to Cairnpost."));
            return;
        }
        // From here on redirectUri holds a value that is registered for this client. The fail
        // helper below dereferences it and redirects to it, so it must not be used before this
        // check.
        if (!redirectUri || !client->second.redirectUris.contains(*redirectUri)) {
            http::sendHtml(res, 400, messagePage("Sign-in failed", "This sign-in request has a wrong return address."));
            return;
        }
        const std::string state = req.get_param_value("state");
        // Reports a problem to the application by redirect. The state is sent back only if the
        // request had one, so the application can match the answer to its request.
        auto fail = [&](const std::string &error, const std::string &description) {
            http::FormFields items = {{"error", error}, {"error_description", description}};
            if (req.has_param("state")) items.emplace_back("state", state);
            res.set_redirect(http::appendQuery(*redirectUri, items), 302);
        };
        // Comparing optionals lets a missing or repeated response_type fail in the same way as a
        // wrong one.
        if (single("response_type") != std::optional<std::string>("code")) {
            fail("unsupported_response_type", "Only the code flow is supported");
            return;
        }
        // A SHA-256 hash has 32 bytes, or 256 bits; at 6 bits a character, unpadded base64url
        // needs 43 characters. The method must be given explicitly, because PKCE takes a missing
        // one to mean "plain".
        const auto challenge = single("code_challenge");
        if (!challenge || challenge->size() != 43 ||
            single("code_challenge_method") != std::optional<std::string>("S256")) {
            fail("invalid_request", "A PKCE code challenge with the method S256 is required");
            return;
        }
        // The alphabet is narrower than that of a verifier: "." and "~" do not occur in base64url.
        for (unsigned char c : *challenge)
            if (!std::isalnum(c) && c != '-' && c != '_') {
                fail("invalid_request", "The code challenge is not base64url");
                return;
            }
        std::string scope = req.get_param_value("scope");
        if (splitScope(scope).empty()) scope = kDefaultScope;
        // One unknown item refuses the whole request; it is not dropped silently. Asking for
        // "profile admin" gives invalid_scope.
        for (const std::string &item : splitScope(scope))
            if (!kScopes.contains(item)) {
                fail("invalid_scope", "Unknown scope");
                return;
            }

        // Copies all that the later POST needs, so that the code is issued for the values checked
        // above and not for anything the form sends.
        PendingAuthorization pending;
        pending.clientId = *clientId;
        pending.redirectUri = *redirectUri;
        pending.state = state;
        pending.challenge = *challenge;
        pending.scope = scope;
        const double now = nowSeconds();
        pending.expiresAt = now + m_settings.get().authorizationLifetime;
        // The address goes along because PendingSignIns counts pages per address when it must make
        // room.
        const std::string requestId = m_pendingSignIns.add(pending, now, req.remote_addr);
        http::sendHtml(res, 200, signInPage(requestId, pending, {}, {}));
    }));

    m_server->Get("/oauth/page.css", guarded([this](const httplib::Request &req, httplib::Response &res) {
        // The result is ignored: the stylesheet is served for an unknown or expired id as well.
        m_pendingSignIns.markOpened(req.get_param_value("request_id"));
        res.status = 200;
        // The request itself does the marking, so the browser must not answer it from a stored
        // copy.
        res.set_header("Cache-Control", "no-store");
        res.set_content(kSignInPageStyle, "text/css");
    }));

    // The steps run from cheap to costly: read the form, find the pending request, handle a
    // refusal, check the try limits, and only then hash the password. A code is issued only after
    // the page has been taken out of the pending ones.
    post("/oauth/authorize", guarded([this](const httplib::Request &req, httplib::Response &res) {
        const auto form = http::decodeForm(req.body);
        if (http::mediaType(req.get_header_value("Content-Type")) != "application/x-www-form-urlencoded" || !form) {
            http::sendHtml(res, 400, messagePage("Sign-in failed", "The form could not be read."));
            return;
        }
        const std::string requestId = http::field(*form, "request_id").value_or("");
        // A form sent without a button value counts as approval, which still needs the right
        // password.
        const std::string action = http::field(*form, "action").value_or("approve");
        const std::string email = http::field(*form, "email").value_or("");
        const std::string password = http::field(*form, "password").value_or("");

        // The request is checked first: a form for no page costs no password hash and no try.
        const auto pending = m_pendingSignIns.find(requestId, nowSeconds());
        auto expired = [&] {
            http::sendHtml(res, 400, messagePage("Sign-in expired", "Start signing in again from the application."));
        };
        if (!pending) {
            expired();
            return;
        }
        if (action == "deny") {
            // If two forms arrive at once, take succeeds for one of them; the other gets the
            // expired page and no redirect.
            if (!m_pendingSignIns.take(requestId)) return expired();
            res.set_redirect(http::appendQuery(pending->redirectUri, {{"error", "access_denied"}, {"state", pending->state}}), 302);
            return;
        }

        // Tries are counted per account and per address across pages, so opening new pages gives no
        // new guesses. A try made while the account or the address must wait is refused unchecked.
        std::string accountKey = email;
        for (char &c : accountKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const double now = nowSeconds();
        // The result is the number of seconds to wait, with 0 meaning the try may go ahead. The
        // address is asked only once the account has agreed; if the address must wait, the
        // account's try is settled at once, as no password gets checked.
        double wait = m_accountTries.take(accountKey, now);
        if (wait == 0) {
            wait = m_addressTries.take(req.remote_addr, now);
            if (wait > 0) m_accountTries.succeeded(accountKey, false);
        }
        if (wait > 0) {
            // Both figures are rounded up so that nobody is told to return too early. A wait of
            // 61.2 seconds gives a Retry-After of 62 and "2 minutes" on the page.
            const long minutes = std::max(1L, std::lround(std::ceil(wait / 60)));
            res.set_header("Retry-After", std::to_string(static_cast<long>(std::ceil(wait))));
            http::sendHtml(res, 429,
                           messagePage("Sign-in failed", "Too many wrong passwords. Try again in " +
                                                             std::to_string(minutes) +
                                                             (minutes == 1 ? " minute." : " minutes.")));
            return;
        }

        // The password hash is slow on purpose; it is checked without holding the store.
        std::string passwordHash;
        {
            std::lock_guard lock(m_store.mutex);
            // Only a copy of the hash leaves this block. The account pointer is not kept, since
            // the store may change once the lock is released.
            if (const Account *account = m_store.accountByEmail(email)) passwordHash = account->passwordHash;
        }
        // An unknown e-mail is checked against a decoy, so the answer's timing does not tell which
        // addresses have accounts.
        static const std::string decoy = crypto::hashPassword(crypto::randomToken());
        // verifyPassword stands first so that it also runs for an unknown e-mail. The second test
        // then refuses that e-mail even if the password happened to match the decoy.
        const bool good =
            crypto::verifyPassword(password, passwordHash.empty() ? decoy : passwordHash) && !passwordHash.empty();

        // Held to the end of the handler, so the account stays valid while the code is recorded.
        // PendingSignIns takes its own mutex inside this one; it never calls into the store, so
        // the two locks are not taken in the opposite order there.
        std::lock_guard lock(m_store.mutex);
        // The account is looked up again because it may have been removed or given another
        // password while the hash was computed without the lock. A password that matched only the
        // earlier hash is refused.
        const Account *account = good ? m_store.accountByEmail(email) : nullptr;
        if (!account || account->passwordHash != passwordHash) {
            // Also true when the page is already gone. With a limit of 5, four wrong passwords
            // show the form again and the fifth ends the page.
            if (m_pendingSignIns.countFailure(requestId, kMaxPasswordAttempts)) {
                http::sendHtml(res, 401, messagePage("Sign-in failed", "Too many wrong passwords. Start again from the application."));
                return;
            }
            http::sendHtml(res, 401, signInPage(requestId, *pending, email, "The e-mail or password is wrong."));
            return;
        }
        m_accountTries.succeeded(accountKey, true);
        m_addressTries.succeeded(req.remote_addr, false);
        // One code per page, also when the form was sent twice at once.
        if (!m_pendingSignIns.take(requestId)) return expired();
        const std::string code = crypto::randomToken(32);
        // Client, redirect URI and challenge are kept with the code so that the token endpoint can
        // compare them with what the application sends.
        AuthorizationCode record;
        record.clientId = pending->clientId;
        record.redirectUri = pending->redirectUri;
        record.challenge = pending->challenge;
        record.sub = account->sub;
        record.scope = pending->scope;
        // Counted from now, not from when the page was opened, so a slow sign-in does not shorten
        // the life of the code.
        record.expiresAt = nowSeconds() + m_settings.get().codeLifetime;
        // The record goes under the hash and is saved before the redirect hands out the code
        // itself.
        m_store.state.codes[crypto::sha256Hex(code)] = record;
        m_store.saveState();
        res.set_redirect(http::appendQuery(pending->redirectUri, {{"code", code}, {"state", pending->state}}), 302);
    }), kSmallBodyBytes);

    // Each grant type has its own branch, which either answers with an error and returns or leaves
    // grantId set. The shared end then issues a new pair of tokens for that grant.
    post("/oauth/token", guarded([this](const httplib::Request &req, httplib::Response &res) {
        if (http::mediaType(req.get_header_value("Content-Type")) != "application/x-www-form-urlencoded") {
            tokenError(res, 400, "invalid_request", "The body must be a form");
            return;
        }
        const auto form = http::decodeForm(req.body);
        if (!form) {
            tokenError(res, 400, "invalid_request", "The form could not be read");
            return;
        }
        // Each lookup below can set this flag, so one test after the last of them covers all seven
        // parameters.
        bool duplicate = false;
        auto value = [&](const char *name) { return http::field(*form, name, &duplicate); };
        const auto grantType = value("grant_type");
        const auto clientId = value("client_id");
        const auto code = value("code");
        const auto redirectUri = value("redirect_uri");
        const auto verifier = value("code_verifier");
        const auto refreshToken = value("refresh_token");
        const auto scope = value("scope");
        if (duplicate) {
            tokenError(res, 400, "invalid_request", "A parameter was repeated");
            return;
        }
        if (!grantType) {
            tokenError(res, 400, "invalid_request", "grant_type is missing");
            return;
        }
        if (!clientId || !clients().contains(*clientId)) {
            tokenError(res, 401, "invalid_client", "Unknown client");
            return;
        }
        // One copy serves the whole request, so the stored expiry and the expires_in sent to the
        // client come from the same setting.
        const Settings settings = m_settings.get();
        // Held from the lookup until the tokens are stored. Without that, two requests with the
        // same code or refresh token could both find it unused.
        std::lock_guard lock(m_store.mutex);
        std::string grantId;
        if (*grantType == "authorization_code") {
            if (!code || !redirectUri || !verifier) {
                tokenError(res, 400, "invalid_request", "code, redirect_uri and code_verifier are required");
                return;
            }
            auto it = m_store.state.codes.find(crypto::sha256Hex(*code));
            if (it == m_store.state.codes.end()) {
                tokenError(res, 400, "invalid_grant", "Unknown code");
                return;
            }
            // A reference into the stored state: setting used or grantId through it changes the
            // record that a later request will find.
            AuthorizationCode &record = it->second;
            // The grantId is still empty if the first attempt failed one of the checks below; then
            // nothing was issued and there is nothing to withdraw.
            if (record.used) {
                // A code seen twice may have been stolen: what it issued is withdrawn as well.
                if (!record.grantId.empty()) m_store.revokeGrant(record.grantId);
                m_store.saveState();
                tokenError(res, 400, "invalid_grant", "The code was already used");
                return;
            }
            // Any attempt spends the code, so a stolen code cannot be tried against many verifiers.
            record.used = true;
            // The first check that fails names the reason. A code is expired from the very second
            // of expiresAt. For PKCE, the base64url form of the verifier's SHA-256 must equal the
            // challenge stored at sign-in.
            std::string failure;
            if (record.expiresAt <= nowSeconds()) failure = "The code has expired";
            else if (record.clientId != *clientId) failure = "The code belongs to another client";
            else if (record.redirectUri != *redirectUri) failure = "The redirect URI differs";
            else if (!isVerifier(*verifier) ||
                     !crypto::constantTimeEquals(crypto::base64url(crypto::sha256(*verifier)), record.challenge))
                failure = "The code verifier does not match";
            if (!failure.empty()) {
                // Needed on failure too, because the code has just been marked as used.
                m_store.saveState();
                tokenError(res, 400, "invalid_grant", failure);
                return;
            }
            // The grant stands for one sign-in. Tokens refer to it by id and take their user,
            // client and scope from it.
            grantId = crypto::randomToken(16);
            m_store.state.grants[grantId] = Grant{record.sub, record.clientId, record.scope, nowSeconds(), false};
            // Lets a second use of this code find the grant to withdraw.
            record.grantId = grantId;
        } else if (*grantType == "refresh_token") {
            if (!refreshToken) {
                tokenError(res, 400, "invalid_request", "refresh_token is required");
                return;
            }
            auto it = m_store.state.refreshTokens.find(crypto::sha256Hex(*refreshToken));
            if (it == m_store.state.refreshTokens.end()) {
                tokenError(res, 400, "invalid_grant", "The refresh token is no longer valid");
                return;
            }
            // Spent tokens stay in the map so that reuse can be recognised. If R1 was exchanged
            // for R2 and R1 turns up again, the grant is revoked, and R2 then fails the grant
            // check below.
            if (it->second.spent) {
                // A rotated token seen again was copied: whoever holds the newer ones may be the
                // thief, so the whole sign-in ends, as for a code used twice.
                m_store.revokeGrant(it->second.grantId);
                m_store.saveState();
                tokenError(res, 400, "invalid_grant", "The refresh token is no longer valid");
                return;
            }
            // The token itself may be unspent while its sign-in has ended: the grant is missing or
            // revoked, or the account no longer exists.
            auto grant = m_store.state.grants.find(it->second.grantId);
            if (grant == m_store.state.grants.end() || grant->second.revoked ||
                !m_store.accountBySub(grant->second.sub)) {
                tokenError(res, 400, "invalid_grant", "The sign-in was revoked");
                return;
            }
            // Unlike a code, a refresh token is not spent by a refused attempt: this check and the
            // scope check return before it is marked.
            if (grant->second.clientId != *clientId) {
                tokenError(res, 400, "invalid_grant", "The refresh token belongs to another client");
                return;
            }
            // Each requested item must be part of the grant. With "profile" granted, asking for
            // "profile uploads" is refused.
            if (scope) {
                const auto granted = splitScope(grant->second.scope);
                for (const std::string &item : splitScope(*scope))
                    if (std::find(granted.begin(), granted.end(), item) == granted.end()) {
                        tokenError(res, 400, "invalid_scope", "More scope than was granted");
                        return;
                    }
            }
            // Rotation: the refresh token is spent, a new one comes with the answer.
            it->second.spent = true;
            grantId = it->second.grantId;
        } else {
            tokenError(res, 400, "unsupported_grant_type", "Only authorization_code and refresh_token");
            return;
        }

        // Both branches arrive here with grantId naming a grant that exists and is not revoked.
        const std::string accessToken = crypto::randomToken(32);
        const std::string newRefreshToken = crypto::randomToken(32);
        m_store.state.accessTokens[crypto::sha256Hex(accessToken)] =
            AccessToken{grantId, nowSeconds() + settings.accessTokenLifetime, false};
        m_store.state.refreshTokens[crypto::sha256Hex(newRefreshToken)] = RefreshToken{grantId, false};
        // Stores the spent code or refresh token together with its successors, before the client
        // learns of the new tokens.
        m_store.saveState();
        // The clear tokens appear only in this answer. Indexing grants by grantId adds no entry,
        // since the grant was inserted or found above under the same lock.
        http::sendJson(res, 200,
                       {{"access_token", accessToken},
                        {"token_type", "Bearer"},
                        {"expires_in", seconds(settings.accessTokenLifetime)},
                        {"refresh_token", newRefreshToken},
                        {"scope", m_store.state.grants[grantId].scope}});
        res.set_header("Pragma", "no-cache");
    }), kSmallBodyBytes);

    auto userInfo = guarded([this](const httplib::Request &req, httplib::Response &res) {
        const auto token = http::bearerToken(req);
        // Stays locked until the answer is built, because the account is read through a pointer
        // that the store handed out.
        std::lock_guard lock(m_store.mutex);
        // A missing header and a token the store does not accept both end as an empty bearer, and
        // so get the same 401.
        const auto bearer = token ? m_store.bearer(*token) : std::nullopt;
        if (!bearer) {
            res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
            http::sendError(res, 401, "invalid_token", "The access token is missing, expired or revoked");
            return;
        }
        http::sendJson(res, 200, bearer->account->userInfo());
    });
    m_server->Get("/api/oauth/userinfo", userInfo);

    // The kind of token decides how far this reaches: a refresh token ends the whole sign-in, an
    // access token only itself.
    post("/api/oauth/revoke", guarded([this](const httplib::Request &req, httplib::Response &res) {
        const auto form = http::decodeForm(req.body);
        if (http::mediaType(req.get_header_value("Content-Type")) != "application/x-www-form-urlencoded" || !form) {
            http::sendError(res, 400, "invalid_request", "The body must be a form");
            return;
        }
        const auto token = http::field(*form, "token");
        const auto clientId = http::field(*form, "client_id");
        if (!token) {
            http::sendError(res, 400, "invalid_request", "token is required");
            return;
        }
        if (!clientId || !clients().contains(*clientId)) {
            http::sendError(res, 401, "invalid_client", "Unknown client");
            return;
        }
        const std::string hash = crypto::sha256Hex(*token);
        std::lock_guard lock(m_store.mutex);
        // False as well when the grant no longer exists, so such a token is answered like one of
        // another client.
        auto belongs = [&](const std::string &grantId) {
            auto grant = m_store.state.grants.find(grantId);
            return grant != m_store.state.grants.end() && grant->second.clientId == *clientId;
        };
        // The hint only says where to look first; an unknown token is answered like a known one.
        if (auto it = m_store.state.refreshTokens.find(hash); it != m_store.state.refreshTokens.end()) {
            if (!belongs(it->second.grantId)) {
                http::sendError(res, 400, "unauthorized_client", "The token belongs to another client");
                return;
            }
            m_store.revokeGrant(it->second.grantId);
        } else if (auto at = m_store.state.accessTokens.find(hash); at != m_store.state.accessTokens.end()) {
            if (!belongs(at->second.grantId)) {
                http::sendError(res, 400, "unauthorized_client", "The token belongs to another client");
                return;
            }
            // The grant and its refresh token stay valid, so the application can still fetch a new
            // access token.
            at->second.revoked = true;
        }
        // A token found in neither map falls through to here and gets the same 200 with an empty
        // object.
        m_store.saveState();
        res.status = 200;
        res.set_content("{}", "application/json");
    }), kSmallBodyBytes);
}

} // namespace lumenframe::standin

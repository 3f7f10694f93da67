#include "auth/AuthSession.h"

#include "network/Crypto.h"
#include "network/HTTP.h"

#include "WorkInFlight.h"

#include <QCoreApplication>
#include <QThread>

namespace lumenframe {

namespace {

// Seconds before expiry at which an access token is renewed rather than handed out: an upload that
// starts with it must not see it expire half-way.
constexpr double refreshLeeway = 60;

// The refresh runs beside the session, never inside it: it holds copies of what it needs and touches
// no session state, so a sign-out or sign-in can drop it at any time.
QCoro::Task<> runRefresh(OAuthClient client, std::optional<AuthorizationServerMetadata> metadata, QString refreshToken,
                         std::shared_ptr<SharedResult<std::pair<TokenSet, AuthorizationServerMetadata>>> result,
                         std::shared_ptr<RequestCancellation> cancellation)
{
    try {
        AuthorizationServerMetadata used;
        if (metadata) {
            used = *metadata;
        } else {
            used = co_await client.discover(cancellation);
        }
        TokenSet tokens = co_await client.refresh(refreshToken, used, cancellation);
        result->resolve({std::move(tokens), std::move(used)});
    } catch (...) {
        result->reject(std::current_exception());
    }
}

// Best effort: the answer does not matter to anyone.
QCoro::Task<> revokeQuietly(OAuthClient client, QString token, QString hint, AuthorizationServerMetadata metadata)
{
    co_await client.revoke(std::move(token), std::move(hint), std::move(metadata));
}

void revokeTokens(const OAuthClient &client, const TokenSet &tokens, const AuthorizationServerMetadata &metadata)
{
    if (tokens.refreshToken) {
        revokeQuietly(client, *tokens.refreshToken, QStringLiteral("refresh_token"), metadata);
    } else {
        revokeQuietly(client, tokens.accessToken, QStringLiteral("access_token"), metadata);
    }
}

// The read at creation; the session may be gone when the store answers.
QCoro::Task<> readStore(std::shared_ptr<TokenStore> store, std::shared_ptr<AuthSession *> session,
                        void (AuthSession::*take)(std::optional<StoredSession>, bool))
{
    std::optional<StoredSession> stored;
    bool locked = false;
    try {
        stored = co_await store->load();
    } catch (const KeychainError &error) {
        locked = error.kind() == KeychainError::Kind::status && error.code() == Keychain::interactionNotAllowed;
    } catch (...) {
    }
    if (AuthSession *alive = *session) (alive->*take)(std::move(stored), locked);
}

// One write in its turn: after the one asked for before it, whatever came of that one. The quit waits
// for it from the moment it was asked for until it has landed or failed.
QCoro::Task<> writeInTurn(std::shared_ptr<TokenStore> store, std::shared_ptr<SharedResult<bool>> previous,
                          std::shared_ptr<SharedResult<bool>> done, std::optional<StoredSession> session,
                          WorkInFlight::Hold inFlight)
{
    if (previous) co_await *previous;
    std::exception_ptr failure;
    try {
        if (session) {
            co_await store->save(std::move(*session));
        } else {
            co_await store->clear();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    done->resolve(true);
    inFlight.reset();
    if (failure) std::rethrow_exception(failure);
}

// A write nobody waits for; the session, which may be gone by then, hears how it went.
QCoro::Task<> writeUnawaited(QCoro::Task<> writing, std::shared_ptr<AuthSession *> session, int64_t generation,
                             void (AuthSession::*kept)(int64_t, bool))
{
    bool landed = true;
    try {
        co_await std::move(writing);
    } catch (...) {
        landed = false;
    }
    if (AuthSession *alive = *session) (alive->*kept)(generation, landed);
}

} // namespace

AuthSession::AuthSession(OAuthClient client, std::shared_ptr<TokenStore> store, std::function<double()> now,
                         std::function<void(const Event &)> onEvent)
    : m_client(std::move(client)), m_store(std::move(store)), m_now(std::move(now)), m_onEvent(std::move(onEvent))
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    m_self = std::make_shared<AuthSession *>(this);
    readStore(m_store, m_self, &AuthSession::takeStored);
}

AuthSession::~AuthSession()
{
    *m_self = nullptr;
    cancelRefresh();
}

void AuthSession::takeStored(std::optional<StoredSession> stored, bool locked)
{
    m_stored = std::move(stored);
    m_storedLocked = locked;
    m_ready.resolve(true);
}

QCoro::Task<> AuthSession::write(std::optional<StoredSession> session)
{
    auto done = std::make_shared<SharedResult<bool>>();
    std::shared_ptr<SharedResult<bool>> previous = std::exchange(m_lastWrite, done);
    return writeInTurn(m_store, std::move(previous), std::move(done), std::move(session),
                       WorkInFlight::shared().hold());
}

void AuthSession::keep()
{
    QCoro::Task<> writing = write(*m_stored);
    writeUnawaited(std::move(writing), m_self, m_generation, &AuthSession::kept);
}

void AuthSession::kept(int64_t generation, bool landed)
{
    // Writes land in the order they were asked for, so the last outcome tells what the store holds; one
    // made for an identity that has since gone says nothing about the present one.
    if (generation != m_generation || !m_stored || landed == m_kept) return;
    m_kept = landed;
    send(Event::keptInStore(landed));
}

void AuthSession::send(const Event &event)
{
    if (m_onEvent) m_onEvent(event);
}

void AuthSession::cancelRefresh()
{
    // Cleared before it is cancelled: cancelling resumes the refresh at once, and it must not find
    // itself still recorded.
    if (auto operation = std::exchange(m_refreshTask, nullptr)) operation->cancellation->cancel();
}

QCoro::Task<AuthorizationRequest> AuthSession::beginSignIn()
{
    AuthorizationServerMetadata metadata = co_await m_client.discover();
    m_metadata = metadata;
    const PKCE pkce = PKCE::fromVerifier(Base64URL::encode(SecureRandom::bytes(48)));
    const QString state = Base64URL::encode(SecureRandom::bytes(24));
    co_return AuthorizationRequest::make(metadata, m_client.config(), pkce, state);
}

QCoro::Task<Account> AuthSession::completeSignIn(QUrl callback, AuthorizationRequest request)
{
    const auto pending = std::make_shared<PendingSignIn>();
    m_pendingSignIn = pending;
    const QString code = request.code(callback);
    const AuthorizationServerMetadata metadata = co_await currentMetadata();
    goOnWith(*pending, nullptr, metadata);
    const TokenSet tokens = co_await m_client.exchange(code, request.pkce.verifier, metadata);
    goOnWith(*pending, &tokens, metadata);
    const Account account = co_await m_client.userInfo(tokens.accessToken, metadata);
    goOnWith(*pending, &tokens, metadata);
    co_await m_ready;
    goOnWith(*pending, &tokens, metadata);

    cancelRefresh();
    const int64_t generation = ++m_generation;
    std::optional<StoredSession> previous = std::exchange(m_stored, StoredSession{tokens, account});
    pending->tokens = tokens;
    pending->metadata = metadata;
    pending->previous = previous;
    bool landed = false;
    try {
        QCoro::Task<> saving = write(*m_stored);
        co_await std::move(saving);
        landed = true;
    } catch (...) {
        if (!pending->abandoned) {
            if (m_pendingSignIn == pending) m_pendingSignIn.reset();
            // The caller reports the failure and shows the state from before the sign-in, so the session
            // goes back to it too: otherwise uploads would go into an account the user sees as signed
            // out, with no way to sign it out. The new tokens are of no further use to anyone. A sign-out
            // or another sign-in while the keyring was asked has already replaced this session.
            if (generation == m_generation) m_stored = std::move(previous);
            revokeTokens(m_client, tokens, metadata);
            throw;
        }
    }
    if (m_pendingSignIn == pending) m_pendingSignIn.reset();
    if (pending->abandoned) {
        // The abandoned tokens reached the store: what the session holds now goes there after them, unless
        // a sign-in or sign-out since has a write of its own coming.
        if (landed && pending->undoneAt == m_generation) {
            if (m_stored)
                keep();
            else
                write(std::nullopt);
        }
        throw SignInAbandoned();
    }
    // Signed out or in again while the keyring was asked: that change is the newer one, and its own
    // write follows this one.
    if (generation == m_generation) {
        m_kept = true;
        send(Event::signedIn(account));
    }
    co_return account;
}

void AuthSession::goOnWith(const PendingSignIn &pending, const TokenSet *tokens,
                           const AuthorizationServerMetadata &metadata)
{
    if (!pending.abandoned) return;
    if (tokens) revokeTokens(m_client, *tokens, metadata);
    throw SignInAbandoned();
}

void AuthSession::abandonSignIn()
{
    const std::shared_ptr<PendingSignIn> pending = std::exchange(m_pendingSignIn, nullptr);
    if (!pending) return;
    pending->abandoned = true;
    // Not stored yet: the sign-in ends at its next step, and revokes its tokens there if it has any.
    if (!pending->tokens) return;
    // Its session is the session's own while the store saves it: the session goes back at once to what it
    // was, and the tokens are revoked now, whatever the store does with them.
    cancelRefresh();
    pending->undoneAt = ++m_generation;
    m_stored = pending->previous;
    m_kept = true;
    revokeTokens(m_client, *pending->tokens, *pending->metadata);
}

QCoro::Task<std::optional<QString>> AuthSession::validAccessToken()
{
    co_await m_ready;
    if (!m_stored) co_return std::nullopt;
    if (m_stored->tokens.needsRefresh(m_now(), refreshLeeway)) {
        const std::optional<TokenSet> tokens = co_await refreshed();
        if (!tokens) co_return std::nullopt;
        co_return tokens->accessToken;
    }
    // QCoro's co_return moves from any lvalue it is given: hand it copies of the session's members.
    co_return QString(m_stored->tokens.accessToken);
}

QCoro::Task<std::optional<TokenSet>> AuthSession::refreshed()
{
    if (m_refreshTask) co_return co_await awaitRefresh(m_refreshTask);
    if (!m_stored) co_return std::nullopt;
    if (!m_stored->tokens.refreshToken) {
        signOutLocally(true);
        co_return std::nullopt;
    }
    auto operation = std::make_shared<RefreshOperation>();
    operation->cancellation = std::make_shared<RequestCancellation>();
    m_refreshTask = operation;
    // The result lives on in the operation; the task itself is not awaited.
    auto result = std::shared_ptr<SharedResult<RefreshResult>>(operation, &operation->result);
    runRefresh(m_client, m_metadata, *m_stored->tokens.refreshToken, result, operation->cancellation);
    co_return co_await awaitRefresh(operation);
}

QCoro::Task<std::optional<TokenSet>> AuthSession::awaitRefresh(std::shared_ptr<RefreshOperation> operation)
{
    const int64_t generation = m_generation;
    std::optional<RefreshResult> result;
    std::exception_ptr failure;
    try {
        result = co_await operation->result;
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_refreshTask == operation) m_refreshTask.reset();

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const OAuthError &error) {
            if (error.kind() != OAuthError::Kind::invalidGrant) throw;
            if (generation == m_generation) signOutLocally(true);
            co_return std::nullopt;
        }
    }

    auto &[tokens, used] = *result;
    if (!m_metadata) m_metadata = used;
    if (generation == m_generation && m_stored) {
        if (m_stored->tokens != tokens) {
            m_stored->tokens = tokens;
            // Not awaited: the caller has its tokens now. A failed save keeps the session in memory,
            // where it is the newer copy until the next save, and is told to the owner: the refresh
            // token left in the store is spent.
            keep();
        }
        co_return tokens;
    }
    co_return m_stored ? std::optional(m_stored->tokens) : std::nullopt;
}

QCoro::Task<std::optional<Account>> AuthSession::refreshAccount()
{
    const std::optional<QString> token = co_await validAccessToken();
    if (!token) co_return std::nullopt;
    // User info fetched for one identity must never land in another's session.
    const int64_t generation = m_generation;
    const AuthorizationServerMetadata metadata = co_await currentMetadata();

    std::optional<Account> fetched;
    try {
        fetched = co_await m_client.userInfo(*token, metadata);
    } catch (const OAuthError &error) {
        if (error.kind() != OAuthError::Kind::unauthorized) throw;
    }
    if (!fetched) {
        const std::optional<TokenSet> tokens = co_await refreshed();
        if (!tokens) co_return std::nullopt;
        fetched = co_await m_client.userInfo(tokens->accessToken, metadata);
    }

    if (!m_stored) co_return std::nullopt;
    if (generation != m_generation) co_return std::optional<Account>(m_stored->account);
    if (m_stored->account == fetched) co_return fetched;
    m_stored->account = fetched;
    // Not awaited; a failed save keeps it in memory, and the next save writes it.
    keep();
    send(Event::accountUpdated(*fetched));
    co_return fetched;
}

QCoro::Task<> AuthSession::signOut()
{
    co_await m_ready;
    if (!m_stored) co_return;
    const StoredSession signedOut = *m_stored;
    signOutLocally(false);
    std::optional<AuthorizationServerMetadata> metadata;
    try {
        metadata = co_await currentMetadata();
    } catch (...) {
        co_return;
    }
    if (signedOut.tokens.refreshToken) {
        co_await m_client.revoke(*signedOut.tokens.refreshToken, QStringLiteral("refresh_token"), *metadata);
    } else {
        co_await m_client.revoke(signedOut.tokens.accessToken, QStringLiteral("access_token"), *metadata);
    }
}

void AuthSession::signOutLocally(bool expired)
{
    cancelRefresh();
    ++m_generation;
    m_stored.reset();
    m_kept = true;
    // Not awaited, and a failure is ignored: gone from memory, a stale item is read back only as a
    // session the server no longer honours.
    write(std::nullopt);
    send(Event::signedOut(expired));
}

QCoro::Task<AuthorizationServerMetadata> AuthSession::currentMetadata()
{
    if (m_metadata) co_return AuthorizationServerMetadata(*m_metadata);
    AuthorizationServerMetadata metadata = co_await m_client.discover();
    m_metadata = metadata;
    co_return metadata;
}

} // namespace lumenframe

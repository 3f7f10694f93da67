#pragma once

// The one owner of the signed-in state: the stored session (tokens and account), the cached
// authorization-server metadata and the one token refresh in flight. It is the only code that sends
// OAuth requests and writes the token store.
//
// It lives on the main thread and is used only there. Its operations are coroutines that interleave
// only where they await a request or the store, so its state needs no lock; after every await the
// state is read again, and a generation counter (raised by every completed sign-in and every local
// sign-out) keeps the result of a request started for one identity out of another identity's session.
// The store is awaited, never waited on: a keyring that holds its answer while it asks the user keeps
// only the operations that need it waiting. The store's writes go one at a time, in the order they were
// asked for. The session must outlive every operation it has started.

#include "auth/Account.h"
#include "auth/OAuth.h"
#include "auth/SharedResult.h"
#include "auth/TokenStore.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lumenframe {

class RequestCancellation;

// The sign-in completeSignIn was finishing was abandoned (AuthSession::abandonSignIn).
class SignInAbandoned : public std::exception {
public:
    const char *what() const noexcept override { return "The sign-in was cancelled"; }
};

class AuthSession {
public:
    struct Event {
        enum class Kind { signedIn, accountUpdated, signedOut, keptChanged };
        Kind kind;
        std::optional<Account> account; // signedIn, accountUpdated
        bool expired = false;           // signedOut: the session could not be renewed
        bool kept = true;               // keptChanged: whether the store holds the session as it is now

        static Event signedIn(Account a) { return {Kind::signedIn, std::move(a)}; }
        static Event accountUpdated(Account a) { return {Kind::accountUpdated, std::move(a)}; }
        static Event signedOut(bool expired) { return {Kind::signedOut, std::nullopt, expired}; }
        // Renewed tokens or a new account could not be written to the store (kept false): the store still
        // holds the earlier ones, and rotated refresh tokens make those worthless, so the next launch
        // would be signed out. A later write that lands sends it again with kept true.
        static Event keptInStore(bool kept) { return {Kind::keptChanged, std::nullopt, false, kept}; }
        friend bool operator==(const Event &, const Event &) = default;
    };

    // Starts the store's one read; a failed read counts as signed out. Until the read is done the session
    // shows signed out and every operation waits for it. onEvent runs synchronously after the change it
    // reports and must return at once without calling back into the session.
    AuthSession(OAuthClient client, std::shared_ptr<TokenStore> store, std::function<double()> now = systemNow,
                std::function<void(const Event &)> onEvent = {});
    AuthSession(const AuthSession &) = delete;
    AuthSession &operator=(const AuthSession &) = delete;
    ~AuthSession();

    // The store's read at creation is done.
    bool isReady() const { return m_ready.isSettled(); }
    // Resolves (with true) once the store's read is done.
    const SharedResult<bool> &ready() const { return m_ready; }

    // The store's read found the session in a keyring that stayed locked (its unlock prompt was dismissed):
    // signed out, though a sign-in is kept there.
    bool isStoredSessionLocked() const { return m_storedLocked; }

    bool isSignedIn() const { return m_stored.has_value(); }
    // The store holds the signed-in session as it is in memory; false after a write of renewed tokens
    // or a new account failed, until a later write lands. True when signed out.
    bool isKept() const { return m_kept; }
    std::optional<Account> account() const { return m_stored ? m_stored->account : std::nullopt; }

    // Discovery, fresh PKCE values and state: the request to open in the browser.
    QCoro::Task<AuthorizationRequest> beginSignIn();
    // Takes the browser's callback and the request from beginSignIn; stores the new session. Throws
    // SignInAbandoned once abandonSignIn was called for it.
    QCoro::Task<Account> completeSignIn(QUrl callback, AuthorizationRequest request);
    // Ends the sign-in completeSignIn is finishing, at whatever step it is: the session is at once what it
    // was before it, its tokens are revoked at the service as soon as there are any, and a save of them
    // that was on its way to the store is undone by a write after it. Nothing when none is finishing.
    void abandonSignIn();
    // None when signed out, or when the session ended on the way.
    QCoro::Task<std::optional<QString>> validAccessToken();
    // Re-reads user info; none when signed out.
    QCoro::Task<std::optional<Account>> refreshAccount();
    // Local sign-out first, then revocation at the server. Never fails.
    QCoro::Task<> signOut();

private:
    using RefreshResult = std::pair<TokenSet, AuthorizationServerMetadata>;
    // The sign-in completeSignIn is finishing, and what abandoning it has to undo.
    struct PendingSignIn {
        bool abandoned = false;
        // Set once its session is the session's own, while the store is saving it.
        std::optional<TokenSet> tokens;
        std::optional<AuthorizationServerMetadata> metadata;
        std::optional<StoredSession> previous;
        // The generation the abandonment put the session back at.
        int64_t undoneAt = -1;
    };
    struct RefreshOperation {
        SharedResult<RefreshResult> result;
        std::shared_ptr<RequestCancellation> cancellation;
    };

    QCoro::Task<std::optional<TokenSet>> refreshed();
    QCoro::Task<std::optional<TokenSet>> awaitRefresh(std::shared_ptr<RefreshOperation> operation);
    QCoro::Task<AuthorizationServerMetadata> currentMetadata();
    void signOutLocally(bool expired);
    void cancelRefresh();
    void send(const Event &event);
    void takeStored(std::optional<StoredSession> stored, bool locked);
    // Throws SignInAbandoned, revoking `tokens` first, when `pending` was abandoned.
    void goOnWith(const PendingSignIn &pending, const TokenSet *tokens, const AuthorizationServerMetadata &metadata);
    // The store's save (a session) or clear (none), after every write asked for before it. The quit
    // waits for it (WorkInFlight) from the moment it is asked for: a rotated refresh token that is not
    // kept leaves only a spent one in the store.
    QCoro::Task<> write(std::optional<StoredSession> session);
    // Writes the signed-in session as it is now, without waiting; its outcome decides isKept().
    void keep();
    void kept(int64_t generation, bool landed);

    const OAuthClient m_client;
    const std::shared_ptr<TokenStore> m_store;
    const std::function<double()> m_now;
    const std::function<void(const Event &)> m_onEvent;
    std::optional<StoredSession> m_stored;
    std::optional<AuthorizationServerMetadata> m_metadata;
    std::shared_ptr<RefreshOperation> m_refreshTask;
    int64_t m_generation = 0;
    bool m_kept = true;
    bool m_storedLocked = false;
    std::shared_ptr<PendingSignIn> m_pendingSignIn;
    SharedResult<bool> m_ready;
    std::shared_ptr<SharedResult<bool>> m_lastWrite;
    // Lets the store's read, which may outlast the session, find out whether it still exists.
    std::shared_ptr<AuthSession *> m_self;
};

} // namespace lumenframe

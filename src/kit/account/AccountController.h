#pragma once

// The interface's side of the Cairnpost account: it owns the signed-in session, publishes the account
// state and the last sign-in status or error for the menu header and the settings window, runs the
// browser sign-in, signs out, re-reads the account at most every five minutes unless forced, and makes
// the upload clients, each asking the session for its access tokens. Main thread only.

#include "auth/Account.h"
#include "auth/AuthSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace lumenframe {

class UploadPayloads;
class CairnpostRecordingUploader;
class TokenStore;
class Uploader;
class UrlOpener;
class WebAuthSession;

class AccountController : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { signedIn, signedOut, signingIn };
        Kind kind = Kind::signedOut;
        std::optional<Account> account; // signedIn only

        static State signedIn(Account account) { return {Kind::signedIn, std::move(account)}; }
        static State signedOut() { return {Kind::signedOut, std::nullopt}; }
        static State signingIn() { return {Kind::signingIn, std::nullopt}; }
        friend bool operator==(const State &, const State &) = default;
    };

    // What the account waits for, as the menu header and the settings row tell it.
    enum class Wait {
        none,
        readingKeyring,  // the sign-in kept in the keyring is being read (at start); it may ask to be unlocked
        browser,         // a sign-in waits for the browser
        finishing,       // the browser is done; the tokens and the account are being fetched
        savingToKeyring, // the new sign-in is being kept in the keyring, which may ask to be unlocked or created
        lockedKeyring,   // signed out, though a sign-in waits in the keyring, which stayed locked at start
    };

    static constexpr auto expiredMessage =
        "Your Cairnpost sign-in expired. Sign in again to keep uploads in your account";
    // Renewed tokens (or a new account) that the keyring did not take: the refresh token it still holds
    // is spent, and the service ends the whole sign-in when one comes back.
    static constexpr auto notKeptMessage =
        "Your renewed Cairnpost sign-in wasn't kept: no unlocked keyring. Unlock your login keyring, then sign "
        "out and in again, or you'll be signed out the next time Lumenframe starts";
    // The least time between two account refreshes that are not forced.
    static constexpr double refreshInterval = 300;

    // Builds the session over `store`; the session's one read of it (a read error counts as none) gives
    // the first state. Until that read is done the state is signed out and wait() says the keyring is
    // being read. `network` must outlive the controller; `browser` null: no browser can be started.
    AccountController(std::shared_ptr<TokenStore> store, OAuthClient client, QNetworkAccessManager *network,
                      UrlOpener *browser, std::function<double()> now = systemNow, QObject *parent = nullptr);
    // Fixed at `state` for previews of views: no event ever reaches it.
    explicit AccountController(State state, QObject *parent = nullptr);
    ~AccountController() override;

    const State &state() const { return m_state; }
    std::optional<Account> account() const { return m_state.account; }
    const std::optional<QString> &message() const { return m_message; }
    // The window the sign-in was started from, while it exists.
    QWidget *anchor() const { return m_anchor; }
    AuthSession &session() const { return *m_auth; }
    // A browser sign-in waits for its callback.
    bool isWaitingForBrowser() const;
    // The browser has handed back its callback: what is left is the token exchange and keeping the
    // session in the keyring, which may ask the user to unlock or create it.
    bool isFinishingSignIn() const;
    Wait wait() const;
    // The keyring holds the signed-in session as it is now (true when not signed in): false once renewed
    // tokens could not be written to it, until a later write lands.
    bool isKept() const { return m_state.kind != State::Kind::signedIn || m_kept; }

    // New clients for each use; each keeps the session alive while it exists.
    // Its files are prepared by `payloads`.
    std::unique_ptr<Uploader> makeUploader(UploadPayloads &payloads) const;
    std::unique_ptr<CairnpostRecordingUploader> makeRecordingUploader() const;

    // Opens the authorization page in the browser; one sign-in at a time.
    void signIn(QWidget *anchor = nullptr);
    // Ends the sign-in at whatever step it is, the state going back to what it was before it. Once the
    // browser is done, the sign-in's tokens are not kept and are revoked at the service.
    void cancelSignIn();
    // Signed out at once; the session revokes in the background.
    void signOut();
    // Only while signed in; unless forced, at most every refreshInterval seconds.
    void refreshAccount(bool force);

    // A sign-in callback handed to the application: the waiting browser sign-in takes it when it carries
    // that sign-in's state; otherwise it is dropped and the sign-in goes on waiting. True when taken.
    bool receiveCallback(const QUrl &callback);

signals:
    void stateChanged();
    void messageChanged();
    // The sign-in moved on from the browser (isFinishingSignIn).
    void signInFinishing();
    // wait() may have changed.
    void waitChanged();
    // isKept() may have changed.
    void keptChanged();

private:
    struct EventRelay;
    class WatchedStore;

    // The state the session's own values give.
    State sessionState() const;
    QCoro::Task<> awaitStoredSession();
    void storedSessionRead();
    void keyringActivityChanged();
    QCoro::Task<> runSignIn(quint64 run);
    // Puts back the state from before the sign-in that is ending.
    void endSignIn();
    QCoro::Task<QUrl> presentBrowser(QUrl url, QString state);
    void apply(const AuthSession::Event &event);
    void setState(State state);
    void setMessage(std::optional<QString> message);
    void setKept(bool kept);

    State m_state;
    std::optional<QString> m_message;
    bool m_kept = true;
    QNetworkAccessManager *m_network = nullptr;
    UrlOpener *m_browser = nullptr;
    std::function<double()> m_now;
    std::shared_ptr<EventRelay> m_relay;
    std::shared_ptr<AuthSession> m_auth;
    std::unique_ptr<WebAuthSession> m_webSession;
    // Cancel pressed while the sign-in was still getting ready, before the browser was asked.
    bool m_cancelledBeforeBrowser = false;
    // Counts the sign-ins started or cancelled: a sign-in's outcome counts only while it is the current one.
    quint64 m_signInRun = 0;
    // The state before the running sign-in, and whether the keyring's read had not answered then.
    State m_beforeSignIn;
    bool m_beforeSignInUnread = false;
    // The launch's read found the sign-in in a keyring that stayed locked, and none has replaced it since.
    bool m_lockedSignIn = false;
    QPointer<QWidget> m_anchor;
    std::optional<double> m_lastRefresh;
    std::shared_ptr<WatchedStore> m_watch;
    // The session's first read is not done and nothing the user did has decided the state meanwhile.
    bool m_readingStoredSession = false;
    // A refresh asked for while the stored session was being read: whether any was forced.
    std::optional<bool> m_refreshWhenRead;
};

} // namespace lumenframe

#include "account/AccountController.h"

#include "LogText.h"
#include "account/WebAuthSession.h"
#include "auth/TokenStore.h"
#include "network/Cairnpost.h"
#include "upload/CairnpostRecordingUploader.h"
#include "upload/CairnpostUploader.h"

#include <QLoggingCategory>
#include <QWidget>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcAccount, "lumenframe.account")

namespace {

// The service refused the session's access token. An account refresh asks the service again: a token
// refused there too is renewed, and a renewal the service refuses ends the session, which every view
// of the account then shows. Its failures say nothing more than the upload's own.
QCoro::Task<> checkRefusedSession(std::shared_ptr<AuthSession> auth)
{
    try {
        co_await auth->refreshAccount();
    } catch (...) {
    }
}

} // namespace

// Carries the session's events to the controller without the session holding the controller.
struct AccountController::EventRelay {
    QPointer<AccountController> target;

    void send(const AuthSession::Event &event)
    {
        // Each event in its own turn of the main loop, after the session's own work has returned.
        QPointer<AccountController> to = target;
        if (!to) return;
        QMetaObject::invokeMethod(
            to,
            [to, event] {
                if (to) to->apply(event);
            },
            Qt::QueuedConnection);
    }
};

// The store the session writes through: tells the controller while a save is waiting for the keyring,
// so the views can say what a sign-in waits for.
class AccountController::WatchedStore : public TokenStore {
public:
    explicit WatchedStore(std::shared_ptr<TokenStore> store) : m_store(std::move(store)) {}

    QPointer<AccountController> target;
    bool isSaving() const { return m_saving > 0; }

    QCoro::Task<std::optional<StoredSession>> load() override { return m_store->load(); }
    QCoro::Task<> clear() override { return m_store->clear(); }

    QCoro::Task<> save(StoredSession session) override
    {
        ++m_saving;
        changed();
        std::exception_ptr failure;
        try {
            co_await m_store->save(std::move(session));
        } catch (...) {
            failure = std::current_exception();
        }
        --m_saving;
        changed();
        if (failure) std::rethrow_exception(failure);
    }

private:
    void changed()
    {
        if (target) target->keyringActivityChanged();
    }

    std::shared_ptr<TokenStore> m_store;
    int m_saving = 0;
};

AccountController::AccountController(std::shared_ptr<TokenStore> store, OAuthClient client,
                                     QNetworkAccessManager *network, UrlOpener *browser, std::function<double()> now,
                                     QObject *parent)
    : QObject(parent), m_network(network), m_browser(browser), m_now(std::move(now)),
      m_relay(std::make_shared<EventRelay>())
{
    auto relay = m_relay;
    m_watch = std::make_shared<WatchedStore>(std::move(store));
    // The session reads the store, once (a read error counts as none); the first state is what it found.
    // A keyring may take its time (it can ask to be unlocked first): until it answers, the account shows
    // signed out and says that the keyring is being read.
    m_auth = std::make_shared<AuthSession>(std::move(client), m_watch, m_now,
                                           [relay](const AuthSession::Event &event) { relay->send(event); });
    if (m_auth->isReady()) {
        m_state = sessionState();
    } else {
        m_readingStoredSession = true;
        awaitStoredSession();
    }
    m_relay->target = this;
    m_watch->target = this;
}

AccountController::AccountController(State state, QObject *parent)
    : QObject(parent), m_state(std::move(state)), m_now(systemNow), m_relay(std::make_shared<EventRelay>())
{
    m_auth = std::make_shared<AuthSession>(OAuthClient(OAuthConfig::cairnpost(), nullptr),
                                           std::make_shared<InMemoryTokenStore>(), systemNow,
                                           [](const AuthSession::Event &) {});
}

AccountController::~AccountController() = default;

AccountController::State AccountController::sessionState() const
{
    // A session stored without its account shows an empty one until the first account update.
    return m_auth->isSignedIn() ? State::signedIn(m_auth->account().value_or(Account{})) : State::signedOut();
}

QCoro::Task<> AccountController::awaitStoredSession()
{
    QPointer<AccountController> self(this);
    const std::shared_ptr<AuthSession> auth = m_auth;
    co_await auth->ready();
    if (self) storedSessionRead();
}

void AccountController::storedSessionRead()
{
    if (!m_readingStoredSession) return;
    m_readingStoredSession = false;
    m_lockedSignIn = m_auth->isStoredSessionLocked();
    setState(sessionState());
    emit waitChanged();
    if (const std::optional<bool> force = std::exchange(m_refreshWhenRead, std::nullopt)) refreshAccount(*force);
}

void AccountController::keyringActivityChanged() { emit waitChanged(); }

AccountController::Wait AccountController::wait() const
{
    if (m_state.kind == State::Kind::signingIn) {
        if (!isFinishingSignIn()) return Wait::browser;
        return m_watch && m_watch->isSaving() ? Wait::savingToKeyring : Wait::finishing;
    }
    if (m_readingStoredSession) return Wait::readingKeyring;
    return m_state.kind == State::Kind::signedOut && m_lockedSignIn ? Wait::lockedKeyring : Wait::none;
}

bool AccountController::isWaitingForBrowser() const { return m_webSession && m_webSession->isWaiting(); }

bool AccountController::isFinishingSignIn() const
{
    return m_state.kind == State::Kind::signingIn && m_webSession && m_webSession->callback().has_value();
}

void AccountController::setState(State state)
{
    if (state == m_state) return;
    m_state = std::move(state);
    // A sign-in that stands has been written over the one in the locked keyring.
    if (m_state.kind == State::Kind::signedIn && std::exchange(m_lockedSignIn, false)) emit waitChanged();
    emit stateChanged();
}

void AccountController::setMessage(std::optional<QString> message)
{
    if (message == m_message) return;
    m_message = std::move(message);
    emit messageChanged();
}

void AccountController::setKept(bool kept)
{
    if (kept == m_kept) return;
    m_kept = kept;
    const QString notKept = QString::fromUtf8(notKeptMessage);
    if (!kept)
        setMessage(notKept);
    else if (m_message == notKept)
        setMessage(std::nullopt);
    emit keptChanged();
}

void AccountController::apply(const AuthSession::Event &event)
{
    switch (event.kind) {
    case AuthSession::Event::Kind::signedIn:
        setKept(true);
        if (event.account) setState(State::signedIn(*event.account));
        break;
    case AuthSession::Event::Kind::accountUpdated:
        if (event.account) setState(State::signedIn(*event.account));
        break;
    case AuthSession::Event::Kind::signedOut:
        // The browser sign-in decides what comes of it.
        if (m_state.kind == State::Kind::signingIn) break;
        setKept(true);
        setState(State::signedOut());
        if (event.expired) setMessage(QString::fromUtf8(expiredMessage));
        break;
    case AuthSession::Event::Kind::keptChanged:
        // Only the session signed in now: the event comes from its own writes.
        if (m_state.kind == State::Kind::signedIn) setKept(event.kept);
        break;
    }
}

void AccountController::signIn(QWidget *anchor)
{
    if (m_state.kind == State::Kind::signingIn) return;
    m_beforeSignIn = m_state;
    // The sign-in decides the state now, whatever the keyring's read finds.
    m_beforeSignInUnread = std::exchange(m_readingStoredSession, false);
    m_refreshWhenRead.reset();
    m_anchor = anchor;
    m_cancelledBeforeBrowser = false;
    setMessage(std::nullopt);
    setState(State::signingIn());
    runSignIn(++m_signInRun);
}

QCoro::Task<> AccountController::runSignIn(quint64 run)
{
    QPointer<AccountController> self(this);
    // Held by the task: the session outlives every operation it started.
    const std::shared_ptr<AuthSession> auth = m_auth;
    // After each step: the controller is gone, or the sign-in was cancelled and put the state back itself.
    const auto over = [&] { return !self || m_signInRun != run; };
    std::exception_ptr failure;
    try {
        const AuthorizationRequest request = co_await auth->beginSignIn();
        if (over()) co_return;
        // A Cancel while the service was asked how to sign in: no browser opens.
        if (std::exchange(m_cancelledBeforeBrowser, false)) throw WebAuthCancelled();
        const QUrl callback = co_await presentBrowser(request.url, request.state);
        if (over()) co_return;
        const Account account = co_await auth->completeSignIn(callback, request);
        if (over()) co_return;
        m_webSession.reset();
        // Signed out while the keyring was keeping this sign-in: the sign-out came later and has ended
        // the session, so it has the last word.
        if (auth->isSignedIn() && auth->account() == account) {
            setKept(true);
            setState(State::signedIn(account));
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (over()) co_return;

    endSignIn();
    try {
        std::rethrow_exception(failure);
    } catch (const WebAuthCancelled &) {
        // Cancelled by the user: nothing to say.
    } catch (const OAuthError &error) {
        setMessage(error.description());
    } catch (const KeychainError &error) {
        setMessage(error.description());
    } catch (const std::exception &error) {
        qCWarning(lcAccount, "Sign-in failed: %s", qUtf8Printable(LogText::escaped(QString::fromUtf8(error.what()))));
        setMessage(QString::fromUtf8(error.what()));
    }
    m_webSession.reset();
}

void AccountController::endSignIn()
{
    // Only a sign-in still showing puts the earlier state back: after a sign-out meanwhile the user is
    // signed out, and an earlier account must not come back without its session.
    if (m_state.kind != State::Kind::signingIn) return;
    if (!m_beforeSignInUnread) {
        setState(m_beforeSignIn.kind == State::Kind::signingIn ? State::signedOut() : m_beforeSignIn);
    } else if (m_auth->isReady()) {
        m_lockedSignIn = m_auth->isStoredSessionLocked();
        setState(sessionState());
        emit waitChanged();
    } else {
        // Started before the keyring had answered, which it still has not: its answer decides.
        m_readingStoredSession = true;
        setState(State::signedOut());
        emit waitChanged();
    }
}

QCoro::Task<QUrl> AccountController::presentBrowser(QUrl url, QString state)
{
    m_webSession = std::make_unique<WebAuthSession>(m_browser, OAuthConfig::cairnpost().callbackScheme());
    WebAuthSession *session = m_webSession.get();
    connect(session, &WebAuthSession::finished, this, [this] {
        if (isFinishingSignIn()) {
            emit signInFinishing();
            emit waitChanged();
        }
    });
    co_return co_await session->start(std::move(url), std::move(state));
}

bool AccountController::receiveCallback(const QUrl &callback)
{
    if (m_webSession && m_webSession->offer(callback)) return true;
    if (isWaitingForBrowser())
        qCWarning(lcAccount, "A sign-in callback whose state matches no waiting sign-in was dropped; the sign-in "
                             "goes on waiting");
    else
        qCInfo(lcAccount, "A sign-in callback arrived with no sign-in waiting for it: ignored");
    return false;
}

void AccountController::cancelSignIn()
{
    if (isFinishingSignIn()) {
        // The browser is done and the session is finishing the sign-in, maybe waiting on the keyring's
        // prompt: the session drops it, and the state goes back now, not when the keyring answers.
        ++m_signInRun;
        m_auth->abandonSignIn();
        m_webSession.reset();
        endSignIn();
        emit waitChanged();
    } else if (m_webSession) {
        m_webSession->cancel();
    } else if (m_state.kind == State::Kind::signingIn) {
        m_cancelledBeforeBrowser = true;
    }
}

void AccountController::signOut()
{
    m_refreshWhenRead.reset();
    if (std::exchange(m_readingStoredSession, false)) emit waitChanged();
    setMessage(std::nullopt);
    setKept(true);
    setState(State::signedOut());
    const std::shared_ptr<AuthSession> auth = m_auth;
    [](std::shared_ptr<AuthSession> session) -> QCoro::Task<> { co_await session->signOut(); }(auth);
}

void AccountController::refreshAccount(bool force)
{
    if (m_readingStoredSession) {
        // Asked before the keyring has answered: done once it has, if it found a sign-in.
        m_refreshWhenRead = m_refreshWhenRead.value_or(false) || force;
        return;
    }
    if (!account()) return;
    const double now = m_now();
    // A last refresh later than now counts as recent.
    if (!force && m_lastRefresh && now - *m_lastRefresh < refreshInterval) return;
    m_lastRefresh = now;
    const std::shared_ptr<AuthSession> auth = m_auth;
    [](std::shared_ptr<AuthSession> session) -> QCoro::Task<> {
        try {
            co_await session->refreshAccount();
        } catch (...) {
            // Changes arrive as session events; a failed refresh says nothing.
        }
    }(auth);
}

std::unique_ptr<Uploader> AccountController::makeUploader(UploadPayloads &payloads) const
{
    const std::shared_ptr<AuthSession> auth = m_auth;
    return std::make_unique<CairnpostUploader>(
        m_network, [auth]() { return auth->validAccessToken(); }, Cairnpost::maxUploadBytes, payloads,
        CairnpostUploader::Sleep{}, CairnpostUploader::MakeBoundary{}, [auth]() { return checkRefusedSession(auth); });
}

std::unique_ptr<CairnpostRecordingUploader> AccountController::makeRecordingUploader() const
{
    const std::shared_ptr<AuthSession> auth = m_auth;
    return std::make_unique<CairnpostRecordingUploader>(
        m_network, [auth]() { return auth->validAccessToken(); }, CairnpostRecordingUploader::defaultTransferFloor,
        [auth]() { return checkRefusedSession(auth); });
}

} // namespace lumenframe

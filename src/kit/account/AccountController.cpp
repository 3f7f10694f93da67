#include "account/AccountController.h"

#include "account/WebAuthSession.h"
#include "LogText.h"
#include "auth/TokenStore.h"
#include "network/Cairnpost.h"
#include "upload/CairnpostRecordingUploader.h"
#include "upload/CairnpostUploader.h"

#include <QLoggingCategory>
#include <QWidget>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcAccount, "lumenframe.account")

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

AccountController::AccountController(std::shared_ptr<TokenStore> store, OAuthClient client,
                                     QNetworkAccessManager *network, UrlOpener *browser, std::function<double()> now,
                                     QObject *parent)
    : QObject(parent), m_network(network), m_browser(browser), m_now(std::move(now)),
      m_relay(std::make_shared<EventRelay>())
{
    auto relay = m_relay;
    // The session reads the store, once (a read error counts as none); the first state is what it found.
    // A session stored without its account shows an empty one until the first account update.
    m_auth = std::make_shared<AuthSession>(std::move(client), std::move(store), m_now,
                                           [relay](const AuthSession::Event &event) { relay->send(event); });
    m_state = m_auth->isSignedIn() ? State::signedIn(m_auth->account().value_or(Account{})) : State::signedOut();
    m_relay->target = this;
}

AccountController::AccountController(State state, QObject *parent)
    : QObject(parent), m_state(std::move(state)), m_now(systemNow), m_relay(std::make_shared<EventRelay>())
{
    m_auth = std::make_shared<AuthSession>(OAuthClient(OAuthConfig::cairnpost(), nullptr),
                                           std::make_shared<InMemoryTokenStore>(), systemNow,
                                           [](const AuthSession::Event &) {});
}

AccountController::~AccountController() = default;

bool AccountController::isWaitingForBrowser() const { return m_webSession && m_webSession->isWaiting(); }

bool AccountController::isFinishingSignIn() const
{
    return m_state.kind == State::Kind::signingIn && m_webSession && m_webSession->callback().has_value();
}

void AccountController::setState(State state)
{
    if (state == m_state) return;
    m_state = std::move(state);
    emit stateChanged();
}

void AccountController::setMessage(std::optional<QString> message)
{
    if (message == m_message) return;
    m_message = std::move(message);
    emit messageChanged();
}

void AccountController::apply(const AuthSession::Event &event)
{
    switch (event.kind) {
    case AuthSession::Event::Kind::signedIn:
    case AuthSession::Event::Kind::accountUpdated:
        if (event.account) setState(State::signedIn(*event.account));
        break;
    case AuthSession::Event::Kind::signedOut:
        // The browser sign-in decides what comes of it.
        if (m_state.kind == State::Kind::signingIn) break;
        setState(State::signedOut());
        if (event.expired) setMessage(QString::fromUtf8(expiredMessage));
        break;
    }
}

void AccountController::signIn(QWidget *anchor)
{
    if (m_state.kind == State::Kind::signingIn) return;
    const State previous = m_state;
    m_anchor = anchor;
    setMessage(std::nullopt);
    setState(State::signingIn());
    runSignIn(previous);
}

QCoro::Task<> AccountController::runSignIn(State previous)
{
    QPointer<AccountController> self(this);
    // Held by the task: the session outlives every operation it started.
    const std::shared_ptr<AuthSession> auth = m_auth;
    std::exception_ptr failure;
    try {
        const AuthorizationRequest request = co_await auth->beginSignIn();
        if (!self) co_return;
        const QUrl callback = co_await presentBrowser(request.url, request.state);
        if (!self) co_return;
        const Account account = co_await auth->completeSignIn(callback, request);
        if (!self) co_return;
        setState(State::signedIn(account));
        m_webSession.reset();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    // Only a sign-in still showing puts the earlier state back: after a sign-out meanwhile the user is
    // signed out, and an earlier account must not come back without its session.
    if (m_state.kind == State::Kind::signingIn)
        setState(previous.kind == State::Kind::signingIn ? State::signedOut() : previous);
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

QCoro::Task<QUrl> AccountController::presentBrowser(QUrl url, QString state)
{
    m_webSession = std::make_unique<WebAuthSession>(m_browser, OAuthConfig::cairnpost().callbackScheme());
    WebAuthSession *session = m_webSession.get();
    connect(session, &WebAuthSession::finished, this, [this] {
        if (isFinishingSignIn()) emit signInFinishing();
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
    if (m_webSession) m_webSession->cancel();
}

void AccountController::signOut()
{
    setMessage(std::nullopt);
    setState(State::signedOut());
    const std::shared_ptr<AuthSession> auth = m_auth;
    [](std::shared_ptr<AuthSession> session) -> QCoro::Task<> { co_await session->signOut(); }(auth);
}

void AccountController::refreshAccount(bool force)
{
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

std::unique_ptr<Uploader> AccountController::makeUploader(Executor &preparing) const
{
    const std::shared_ptr<AuthSession> auth = m_auth;
    return std::make_unique<CairnpostUploader>(
        m_network, [auth]() { return auth->validAccessToken(); }, Cairnpost::maxUploadBytes, preparing);
}

std::unique_ptr<CairnpostRecordingUploader> AccountController::makeRecordingUploader() const
{
    const std::shared_ptr<AuthSession> auth = m_auth;
    return std::make_unique<CairnpostRecordingUploader>(m_network, [auth]() { return auth->validAccessToken(); });
}

} // namespace lumenframe

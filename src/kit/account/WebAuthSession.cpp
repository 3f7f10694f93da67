#include "account/WebAuthSession.h"

#include "UrlOpener.h"
#include "auth/OAuth.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QUrlQuery>

namespace lumenframe {

WebAuthSession::WebAuthSession(UrlOpener *browser, QString callbackScheme, QObject *parent)
    : QObject(parent), m_browser(browser), m_callbackScheme(std::move(callbackScheme))
{
}

QCoro::Task<QUrl> WebAuthSession::start(QUrl url, QString state)
{
    m_state = std::move(state);
    m_waiting = true;
    const auto couldNotOpen = [] {
        return std::make_exception_ptr(OAuthError::authorizationFailed(QStringLiteral("the browser couldn't open")));
    };
    if (!m_browser) {
        finish(std::nullopt, couldNotOpen());
    } else {
        QPointer<WebAuthSession> self(this);
        // The callback may well arrive before the browser's opener reports back.
        m_browser->open(url, [self, couldNotOpen](bool opened) {
            if (self && !opened) self->finish(std::nullopt, couldNotOpen());
        });
    }
    if (!m_done) co_await qCoro(this, &WebAuthSession::finished);
    if (m_error) std::rethrow_exception(m_error);
    // A copy: the task's promise moves from an lvalue handed to co_return, which would empty the kept
    // callback.
    if (m_callback) co_return QUrl(*m_callback);
    // Finished with neither a callback nor an error.
    throw OAuthError(OAuthError::Kind::cancelled);
}

bool WebAuthSession::offer(const QUrl &callback)
{
    if (!m_waiting || callback.scheme() != m_callbackScheme) return false;
    const QList<QString> states = QUrlQuery(callback).allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    if (states.isEmpty() || states.first() != m_state) return false;
    finish(callback, nullptr);
    return true;
}

void WebAuthSession::cancel()
{
    if (m_waiting) finish(std::nullopt, std::make_exception_ptr(WebAuthCancelled()));
}

void WebAuthSession::finish(std::optional<QUrl> callback, std::exception_ptr error)
{
    if (!m_waiting) return;
    m_waiting = false;
    m_done = true;
    m_callback = std::move(callback);
    m_error = std::move(error);
    emit finished();
}

} // namespace lumenframe

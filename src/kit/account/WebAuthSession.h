#pragma once

// The browser's part of a sign-in: the authorization page opens in the user's own browser, and the
// service's redirect comes back as a "lumenframe:" URL that the desktop hands to the application (a
// later launch forwards it to this one). One session waits for one callback: the one that carries the
// state its page was opened with.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace lumenframe {

class UrlOpener;

// The user ended the sign-in before the browser came back (the settings window's cancel).
class WebAuthCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "the sign-in was cancelled"; }
};

class WebAuthSession : public QObject {
    Q_OBJECT

public:
    // `browser` null: no browser can be started.
    WebAuthSession(UrlOpener *browser, QString callbackScheme, QObject *parent = nullptr);

    // Opens `url` and waits for the callback on the scheme that carries `state`. Throws
    // OAuthError::authorizationFailed("the browser couldn't open") when no browser took the page,
    // WebAuthCancelled after cancel(). Called once; the session must live until it ends.
    QCoro::Task<QUrl> start(QUrl url, QString state);

    // A callback handed to the application: taken (true) only while start() waits, only on the
    // callback scheme and only with the page's state. Any program can open a "lumenframe:" URL, so one
    // with another state is not this sign-in's and leaves it waiting. Once one is taken, later ones are
    // not: the service would end the fresh sign-in if its code were spent twice.
    bool offer(const QUrl &callback);

    // Ends a waiting start() with WebAuthCancelled; nothing otherwise.
    void cancel();

    bool isWaiting() const { return m_waiting; }
    // The callback that ended the session, kept after start() has returned it.
    const std::optional<QUrl> &callback() const { return m_callback; }

signals:
    void finished();

private:
    void finish(std::optional<QUrl> callback, std::exception_ptr error);

    UrlOpener *m_browser;
    QString m_callbackScheme;
    QString m_state;
    bool m_waiting = false;
    bool m_done = false;
    std::optional<QUrl> m_callback;
    std::exception_ptr m_error;
};

} // namespace lumenframe

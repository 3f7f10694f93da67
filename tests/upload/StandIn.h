#pragma once

// Talking to the Cairnpost stand-in of the `service` fixture from tests: signing in through its
// authorization page, scripting faults through its control endpoint, reading its request record and
// fetching what it serves.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenframe::test {

// The stand-in is shared, and ctest runs the test cases of this folder side by side: scripted faults
// (matched by path) and their clearing would reach the wrong test. Every test case that talks to the
// stand-in holds this lock, taken across processes, for its whole run.
class StandInLock {
public:
    StandInLock();
    ~StandInLock();

private:
    QLockFile m_lock;
};

class StandIn {
public:
    StandIn();

    QNetworkAccessManager *session() { return &m_session; }

    // An access token for the account, through the sign-in page and the token endpoint with PKCE.
    QString signIn(const QString &email, const QString &password);
    QString signInFree();
    QString signInPro();

    // The bytes at url (a GET over HTTPS trusting the local CA), or nothing on any failure.
    std::optional<QByteArray> fetch(const QUrl &url);

    // Control endpoint calls; they block and need no event loop, so they may run inside a callback
    // of a request in flight. Each returns the answer's JSON.
    static QJsonDocument control(const char *method, const QString &path, const QJsonObject &body = {});
    static void addFault(const QJsonObject &rule);
    static void clearFaults();
    static void publishRelease(const QByteArray &document);
    static void withdrawRelease();

    // Requests recorded from sequence number `since` on (exclusive).
    static QJsonArray requestsSince(qint64 since);
    static qint64 lastSequence();

private:
    StandInLock m_lock;
    QNetworkAccessManager m_session;
};

// Runs curl with the local CA; the answer's body, or nothing when curl fails.
std::optional<QByteArray> curl(const QStringList &arguments, const QByteArray &input = {});

} // namespace lumenframe::test

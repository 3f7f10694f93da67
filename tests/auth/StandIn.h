#pragma once

// Driving the service stand-in from a test: its control endpoint, and a browser's part of a sign-in.

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace lumenframe::test {

class StandIn {
public:
    explicit StandIn(QNetworkAccessManager *nam) : m_nam(nam) {}

    static QString freeEmail();
    static QString freePassword();
    static QString proEmail();
    static QString proPassword();

    // POST or GET under /_control; returns the status.
    int control(const QByteArray &method, const QString &path, const QByteArray &json = "{}");
    // The request record (each entry an object), oldest first.
    QJsonArray requests();
    // Entries of the record for this method and path.
    QJsonArray requests(const QString &method, const QString &path);

    // What a browser does with the authorization URL: load the page, fill in the form and submit
    // it; returns the address the service redirects to (the application's callback).
    QUrl authorize(const QUrl &authorizationURL, const QString &email, const QString &password,
                   const QString &action = QStringLiteral("approve"));

private:
    QNetworkAccessManager *m_nam;
};

} // namespace lumenframe::test

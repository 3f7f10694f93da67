#pragma once

// One running application per user. The first launch holds an exclusive lock on a file in the user's
// runtime folder for as long as it lives and listens on a local socket beside it; a later launch finds
// the lock taken, hands its URLs and files to the running one over the socket and ends. The kernel
// drops the lock when the holder dies, so a crash never leaves a launch that thinks another one runs.
//
// Message: one line of compact JSON, {"open": ["url", ...]}; an empty list asks the running
// application to reopen. The answer is the line "ok".

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace lumenframe {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, unavailable };

    // `directory`: a private folder (see userRuntimeDirectory()).
    explicit SingleInstance(QString directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock when no other launch holds it. Needs no application object.
    Role claim();

    // Primary only: starts listening (an application object must exist).
    bool listen();

    // Secondary only: hands the URLs over and waits for the answer (blocking, at most `timeoutMs`,
    // which also covers a running application that is still starting up). Needs a core application.
    bool forward(const QList<QUrl> &urls, int timeoutMs = 5000);

    QString socketPath() const;
    QString lockPath() const;

    // The message format on its own.
    static QByteArray encode(const QList<QUrl> &urls);
    static std::optional<QList<QUrl>> decode(const QByteArray &line);

signals:
    // A later launch handed these over; empty: it was started without any.
    void received(const QList<QUrl> &urls);

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_directory;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};

} // namespace lumenframe

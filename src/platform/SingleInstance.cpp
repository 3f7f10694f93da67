/*
 * Decides by a file lock which launch is primary and carries URLs from later launches to it. The
 * primary calls claim(), then listen(); each connection is read until one full line arrives, which
 * is decoded, answered and emitted as received(). A secondary calls forward(), which blocks
 * through connecting, writing and waiting for the answer. encode() and decode() are the two ends
 * of the same message format.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcInstance, "lumenframe.instance")

namespace {

// Far more than any list of files a desktop hands over; a peer that sends more is cut off.
constexpr qint64 maxMessageBytes = 1 << 20;
// A peer that connects and then says nothing is dropped after this long.
constexpr int peerTimeoutMs = 10000;

} // namespace

SingleInstance::SingleInstance(QString directory, QObject *parent) : QObject(parent), m_directory(std::move(directory))
{
}

SingleInstance::~SingleInstance()
{
    // The server closes while the lock is still held: closing removes the socket file, which after
    // the lock is dropped could already be that of a new primary.
    if (m_server) m_server->close();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

QString SingleInstance::socketPath() const { return m_directory + QStringLiteral("/lumenframe.socket"); }
QString SingleInstance::lockPath() const { return m_directory + QStringLiteral("/lumenframe.lock"); }

SingleInstance::Role SingleInstance::claim()
{
    // A flock belongs to the open file description, so locking again through a second descriptor
    // would collide with our own lock and report secondary.
    if (m_lockFd >= 0) return Role::primary;
    // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
    // after we end. O_NOFOLLOW refuses a symbolic link in the file's place.
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcInstance, "Cannot open %s: %s", qPrintable(lockPath()), strerror(errno));
        return Role::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return Role::primary;
    }
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Role::secondary;
    qCWarning(lcInstance, "Cannot lock %s: %s", qPrintable(lockPath()), strerror(error));
    return Role::unavailable;
}

bool SingleInstance::listen()
{
    if (m_lockFd < 0) return false;
    if (!m_server) {
        m_server = new QLocalServer(this);
        // The option takes effect only when set before listen().
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    if (m_server->isListening()) return true;
    // We hold the lock, so a socket file left here belongs to a launch that has ended.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        qCWarning(lcInstance, "Cannot listen on %s: %s", qPrintable(socketPath()), qPrintable(m_server->errorString()));
        return false;
    }
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The socket is the timer's context, so the timer dies with it and cannot touch a deleted
        // socket.
        QTimer::singleShot(peerTimeoutMs, socket, [socket] { socket->abort(); });
        // Data may have arrived before readyRead was connected, so look once straight away.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    // One message per connection: whatever follows the first line is ignored.
    if (socket->property("lumenframe.done").toBool()) return;
    if (!socket->canReadLine()) {
        // An incomplete line waits for the next readyRead, unless it already exceeds the limit.
        if (socket->bytesAvailable() > maxMessageBytes) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxMessageBytes);
    socket->setProperty("lumenframe.done", true);
    const auto urls = decode(line);
    if (!urls) {
        qCWarning(lcInstance, "Ignored a malformed message from a later launch");
        socket->abort();
        return;
    }
    // The answer goes out before the signal, so slow receivers do not keep the later launch
    // waiting. Disconnecting still lets pending bytes be written.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit received(*urls);
}

bool SingleInstance::forward(const QList<QUrl> &urls, int timeoutMs)
{
    // One deadline spans all the steps, so a slow connection leaves less time for the answer.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running application may hold the lock but not listen yet while it starts.
    while (true) {
        socket.connectToServer(socketPath());
        // At least 1 ms is passed, because a negative timeout would make Qt wait without limit.
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) {
            qCWarning(lcInstance, "Lumenframe is running but does not answer on %s", qPrintable(socketPath()));
            return false;
        }
        socket.abort();
        QThread::msleep(100);
    }
    socket.write(encode(urls));
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) return false;
    QByteArray answer;
    // The answer may come in pieces; a timeout or a closed connection ends the loop, and the check
    // below judges what has arrived.
    while (!answer.contains('\n')) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) break;
        answer += socket.readAll();
    }
    if (answer.trimmed() != "ok") {
        qCWarning(lcInstance, "The running Lumenframe did not confirm the handover");
        return false;
    }
    return true;
}

QByteArray SingleInstance::encode(const QList<QUrl> &urls)
{
    QJsonArray list;
    for (const QUrl &url : urls)
        list.append(url.toString(QUrl::FullyEncoded));
    return QJsonDocument(QJsonObject{{QStringLiteral("open"), list}}).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QList<QUrl>> SingleInstance::decode(const QByteArray &line)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue open = doc.object().value(QStringLiteral("open"));
    if (!open.isArray()) return std::nullopt;
    QList<QUrl> urls;
    for (const QJsonValue &value : open.toArray()) {
        // All or nothing: one entry that is not a valid URL string rejects the whole message. An
        // empty array is valid and gives an empty list, which differs from nullopt.
        if (!value.isString()) return std::nullopt;
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (!url.isValid()) return std::nullopt;
        urls.append(url);
    }
    return urls;
}

} // namespace lumenframe

/*
 * Checks how a single running application is kept per folder and how later launches reach it.
 * claim() settles the role by a lock, the primary then calls listen() on a socket, and a later
 * launch's forward() sends its URLs as one line and succeeds only if it's answered. The primary
 * works on the test's own thread, so blocking clients run on another one while this one waits. The
 * remaining tests cover the private runtime folder and its fallback under the home folder.
 */
#include "SingleInstance.h"
#include "RuntimeDirectory.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumenframe;
using lumenframe::test::waitUntil;

namespace {

// lstat() describes a link itself, not its target, and the mask drops the file type so that the
// result compares directly with 0700.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Runs a blocking forward on another thread while this one serves the socket.
bool forwardFromAnotherThread(const QString &dir, const QList<QUrl> &urls, int timeoutMs = 5000)
{
    // Captured by value, because the worker may still be running when the wait below gives up and
    // this function returns.
    QFuture<bool> done = QtConcurrent::run([dir, urls, timeoutMs] {
        SingleInstance later(dir);
        return later.forward(urls, timeoutMs);
    });
    // The extra 2 s lets forward() reach its own timeout first. result() would block on an
    // unfinished call, so that case returns before it.
    if (!waitUntil([&] { return done.isFinished(); }, timeoutMs + 2000)) return false;
    return done.result();
}

} // namespace

TEST(SingleInstance, OnlyOneLaunchHoldsTheLock)
{
    QTemporaryDir dir;
    // Held by pointer so that the test can end the holder halfway through.
    auto first = std::make_unique<SingleInstance>(dir.path());
    EXPECT_EQ(first->claim(), SingleInstance::Role::primary);
    // Asking again while holding the lock must not make the holder its own rival.
    EXPECT_EQ(first->claim(), SingleInstance::Role::primary);
    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Role::secondary);
    first.reset(); // the holder ends
    SingleInstance third(dir.path());
    EXPECT_EQ(third.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstance, LaterLaunchHandsItsUrlsOver)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    // No permission bit for group or others, so other users can't connect to the socket.
    EXPECT_EQ(modeOf(first.socketPath()) & 077, 0u);

    QSignalSpy received(&first, &SingleInstance::received);
    // The escaped space, the & and the space in the file name would show any decoding or splitting
    // on the way.
    const QList<QUrl> urls{QUrl(QStringLiteral("lumenframe://oauth/callback?code=a%20b&state=s")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/shot one.png"))};
    EXPECT_TRUE(forwardFromAnotherThread(dir.path(), urls));
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).value<QList<QUrl>>(), urls);

    // A launch with nothing to open is still announced, with an empty list.
    EXPECT_TRUE(forwardFromAnotherThread(dir.path(), {}));
    EXPECT_TRUE(waitUntil([&] { return received.count() == 2; }));
    EXPECT_TRUE(received.at(1).at(0).value<QList<QUrl>>().isEmpty());
}

TEST(SingleInstance, SocketLeftByAnEndedLaunchIsReplaced)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    // An ordinary file at the socket's path is enough: binding a socket to a name that exists
    // fails, so listen() has to clear it first.
    QFile stale(first.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::received);
    EXPECT_TRUE(forwardFromAnotherThread(dir.path(), {QUrl(QStringLiteral("lumenframe:x"))}));
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
}

TEST(SingleInstance, ForwardFailsWhenNobodyAnswers)
{
    QTemporaryDir dir;
    SingleInstance later(dir.path());
    // Nobody has claimed or listened in this folder, so forward() has to return false instead of
    // waiting for a primary to appear.
    EXPECT_FALSE(later.forward({}, 300));
}

TEST(SingleInstance, MalformedMessagesAreRejected)
{
    const QList<QUrl> urls{QUrl(QStringLiteral("lumenframe://a?b=c")), QUrl::fromLocalFile(QStringLiteral("/x y.png"))};
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(urls)), urls);
    EXPECT_TRUE(SingleInstance::encode(urls).endsWith('\n'));
    // In order: nothing, an array, an object without "open", a string and a number where a list of
    // strings belongs, a URL with an unclosed bracket, and text that isn't JSON. One bad entry
    // rejects the whole message.
    for (const char *line :
         {"", "[]", "{}", "{\"open\":\"x\"}", "{\"open\":[1]}", "{\"open\":[\"http://[::1\"]}", "garbage"})
        EXPECT_EQ(SingleInstance::decode(line), std::nullopt) << line;
}

TEST(SingleInstance, APeerSendingGarbageGetsNoAnswerAndChangesNothing)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::received);
    // The path is read on this thread and copied into the worker, which then never touches
    // `first`.
    QFuture<QByteArray> answer = QtConcurrent::run([path = first.socketPath()] {
        QLocalSocket socket;
        socket.connectToServer(path);
        // Text is returned here so that a failed connection can't pass for the expected silence.
        if (!socket.waitForConnected(2000)) return QByteArray("no connection");
        // The newline completes the message, so it's rejected for its content and not merely left
        // waiting for more.
        socket.write("{\"open\": nope}\n");
        socket.waitForBytesWritten(2000);
        socket.waitForReadyRead(1000);
        return socket.readAll();
    });
    ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    EXPECT_TRUE(answer.result().isEmpty());
    EXPECT_EQ(received.count(), 0);
}

TEST(SingleInstance, APeerSendingMoreThanTheLimitWithoutANewlineIsCutOff)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::received);
    // One byte past the 1 MiB a message may have, and no end of line: the running application must
    // hang up at once rather than keep buffering until the idle peer's 10 s timeout.
    QFuture<bool> hungUp = QtConcurrent::run([path = first.socketPath()] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000)) return false;
        socket.write(QByteArray((1 << 20) + 1, '['));
        // Ends when everything is written or when writing fails, as it may if the other side hangs
        // up partway through.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
        // The state is looked at first because waitForDisconnected() returns false on a socket
        // that is already disconnected.
        return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000);
    });
    ASSERT_TRUE(waitUntil([&] { return hungUp.isFinished(); }, 8000));
    EXPECT_TRUE(hungUp.result());
    EXPECT_EQ(received.count(), 0);
}

TEST(RuntimeDirectory, PrivateDirectoryIsCreatedClosed)
{
    QTemporaryDir parent;
    const QString path = parent.filePath(QStringLiteral("rt"));
    EXPECT_EQ(privateDirectory(path), path);
    EXPECT_EQ(modeOf(path), 0700u);

    // A folder that exists but is open to others is tightened to 0700, not refused.
    const QString open = parent.filePath(QStringLiteral("open"));
    ASSERT_EQ(mkdir(QFile::encodeName(open).constData(), 0755), 0);
    EXPECT_EQ(privateDirectory(open), open);
    EXPECT_EQ(modeOf(open), 0700u);

    // The link leads to the folder accepted above, so being a link is the only reason to refuse
    // it.
    const QString link = parent.filePath(QStringLiteral("link"));
    ASSERT_EQ(symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(privateDirectory(link), std::nullopt);

    const QString file = parent.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(privateDirectory(file), std::nullopt);
    EXPECT_EQ(privateDirectory(QStringLiteral("relative/rt")), std::nullopt);
}

TEST(RuntimeDirectory, SessionFolderIsUsedOnlyWhenPrivate)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir parent;
    const QString session = parent.filePath(QStringLiteral("session"));
    ASSERT_EQ(mkdir(QFile::encodeName(session).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session));
    EXPECT_EQ(userRuntimeDirectory(), session);

    // Others can now read the folder. privateDirectory() would close it, but the session's folder
    // belongs to the session, so it's passed over for the fallback.
    chmod(QFile::encodeName(session).constData(), 0755);
    const auto fallback = userRuntimeDirectory();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback, homeRuntimeDirectory());
    EXPECT_TRUE(fallback->startsWith(QDir::homePath() + QStringLiteral("/.cache/lumenframe/runtime-")))
        << fallback->toStdString();
    EXPECT_EQ(modeOf(session), 0755u); // the session's folder is never changed
    EXPECT_EQ(modeOf(*fallback), 0700u);

    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(userRuntimeDirectory(), fallback);
    qputenv("XDG_RUNTIME_DIR", saved);
}

// The fallback lives in the home folder; every folder on its way must be the user's and closed to
// others' writes, and the last one is never a link.
TEST(RuntimeDirectory, HomeFallbackRefusesAPathOthersCouldChange)
{
    const QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir home;
    const QByteArray h = QFile::encodeName(home.path());
    qputenv("HOME", h);
    // Others may read the home folder, as is common; only their writing to it matters.
    chmod(h.constData(), 0755);

    const auto made = homeRuntimeDirectory();
    ASSERT_TRUE(made);
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral(".cache"))), 0700u);
    EXPECT_EQ(modeOf(*made), 0700u);

    // A folder left open is closed again; a link in its place is refused.
    chmod(QFile::encodeName(*made).constData(), 0777);
    // The last folder on the path is repaired, unlike its parents, which are refused further down.
    EXPECT_EQ(homeRuntimeDirectory(), made);
    EXPECT_EQ(modeOf(*made), 0700u);
    const QString aside = home.filePath(QStringLiteral("aside"));
    // The real folder is kept and linked to, so its owner and mode are still right and only the
    // link can cause the refusal.
    ASSERT_EQ(rename(QFile::encodeName(*made).constData(), QFile::encodeName(aside).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(aside).constData(), QFile::encodeName(*made).constData()), 0);
    EXPECT_EQ(homeRuntimeDirectory(), std::nullopt);
    ASSERT_EQ(unlink(QFile::encodeName(*made).constData()), 0);

    // A parent others may write to, or a home of another user, gives no folder at all.
    const QByteArray cache = QFile::encodeName(home.filePath(QStringLiteral(".cache/lumenframe")));
    chmod(cache.constData(), 0777);
    EXPECT_EQ(homeRuntimeDirectory(), std::nullopt);
    chmod(cache.constData(), 0700);
    // With the mode put right the same path is given again, which shows that the mode alone was
    // the reason. The folder was moved aside above, so this call also creates it anew.
    EXPECT_EQ(homeRuntimeDirectory(), made);
    // Only root may give a folder to another user, so this part is left out in ordinary runs. The
    // owner is put back afterwards.
    if (getuid() == 0) {
        ASSERT_EQ(chown(h.constData(), 65534, 65534), 0);
        EXPECT_EQ(homeRuntimeDirectory(), std::nullopt);
        ASSERT_EQ(chown(h.constData(), 0, 0), 0);
    }
    qputenv("HOME", savedHome);
}

// A browser for tests, set as the desktop's browser ($BROWSER): it follows the authorization page as a
// browser would (loads the page, signs in with the stand-in's free account, submits) and hands the
// redirect to the application by launching it with the callback URL, as the desktop does for a
// "lumenframe:" link. Every address it is given is appended to $LUMENFRAME_TEST_BROWSER_LOG; one
// outside the stand-in (a folder the desktop shows through the browser, say) is only logged.
#include "StandIn.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) return 2;
    const QUrl page(arguments[1]);

    QFile log(qEnvironmentVariable("LUMENFRAME_TEST_BROWSER_LOG"));
    if (log.open(QIODevice::Append)) log.write(page.toString(QUrl::FullyEncoded).toUtf8() + '\n');
    log.close();

    if (page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) !=
        QUrl(QStringLiteral(LUMENFRAME_SERVICE_ORIGIN)))
        return 0;

    QNetworkAccessManager nam;
    lumenframe::test::StandIn standIn(&nam);
    QUrl callback;
    try {
        callback =
            standIn.authorize(page, lumenframe::test::StandIn::freeEmail(), lumenframe::test::StandIn::freePassword());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "lumenframe-test-browser: the sign-in page failed: %s\n", error.what());
        return 1;
    }
    if (callback.isEmpty()) return 1;

    QProcess lumenframe;
    lumenframe.setProcessChannelMode(QProcess::ForwardedChannels);
    lumenframe.start(QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe"), {callback.toString(QUrl::FullyEncoded)});
    if (!lumenframe.waitForFinished(20000)) {
        lumenframe.kill();
        lumenframe.waitForFinished(2000);
        return 1;
    }
    return lumenframe.exitCode();
}

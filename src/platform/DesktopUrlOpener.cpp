/*
 * Opens an address by running xdg-open as a separate process, or through Qt when that tool is not
 * installed. The outcome travels through one shared callback, which is emptied at its first use,
 * so the caller hears at most one answer whichever handler comes first. The process object deletes
 * itself once it has failed to start or has ended.
 */
#include "DesktopUrlOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcOpener, "lumenframe.opener")

void DesktopUrlOpener::open(const QUrl &url, std::function<void(bool opened)> done)
{
    // Shared because finish is copied into two handlers: with a copy each, emptying one would
    // leave the other able to report again.
    auto report = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto finish = [report](bool opened) {
        if (!*report) return;
        auto once = std::exchange(*report, {});
        once(opened);
    };

    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (tool.isEmpty()) {
        const bool opened = QDesktopServices::openUrl(url);
        // Reported from the event loop, so the callback runs after open() has returned.
        QTimer::singleShot(0, QCoreApplication::instance(), [finish, opened] { finish(opened); });
        return;
    }

    // No parent: quitting the application must not end the browser it started.
    auto *process = new QProcess;
    process->setProgram(tool);
    // One argument, never through a shell: the address cannot become an option or a command.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, which reports them; a failed
        // start is not.
        if (error != QProcess::FailedToStart) return;
        qCWarning(lcOpener, "xdg-open could not be started");
        finish(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
        // A crash counts as not opened, whatever the code.
        const bool opened = status == QProcess::NormalExit && code == 0;
        if (!opened) qCWarning(lcOpener, "xdg-open found no program for the address (exit code %d)", code);
        finish(opened);
        process->deleteLater();
    });
    process->start();
}

} // namespace lumenframe

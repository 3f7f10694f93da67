#pragma once

// For tests that launch the built application: a private home for it, and its end by pid.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace lumenframe::test {

// This process's environment with `home` as the user's home, settings, data and 0700 runtime folder
// (created), on the X display, with the application's info log on.
inline QProcessEnvironment launchEnvironment(const QString &home)
{
    const QDir dir(home);
    for (const char *folder : {"config", "data", "runtime"})
        dir.mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumenframe.*.info=true"));
    return env;
}

// Asked to end first, killed when it does not.
inline void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(2000);
    }
}

} // namespace lumenframe::test

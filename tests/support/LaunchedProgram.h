#pragma once

// For tests that launch the built application: a private home for it, and its end by pid.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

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

// Settings in `home` (laid out by launchEnvironment) that save captures to its "Saved" folder without a
// sound: that folder, or an empty string when the settings could not be written.
inline QString writeSavingSettings(const QString &home)
{
    const QDir dir(home);
    dir.mkpath(QStringLiteral("config/Lumenframe"));
    const QString saveFolder = dir.filePath(QStringLiteral("Saved"));
    QFile settings(dir.filePath(QStringLiteral("config/Lumenframe/Lumenframe.json")));
    if (!settings.open(QIODevice::WriteOnly)) return {};
    settings.write(
        QJsonDocument(QJsonObject{{QStringLiteral("saveFolder"), saveFolder}, {QStringLiteral("playSound"), false}})
            .toJson());
    return saveFolder;
}

// Starts `program` off any session bus (so it takes its hot keys on the X display), its output merged;
// `env` keeps the bus address for the test's other processes.
inline bool startOffTheBus(QProcess &app, const QString &program, QProcessEnvironment &env, const QString &home)
{
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + QDir(home).filePath(QStringLiteral("runtime/no-bus")));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(program, {});
    return app.waitForStarted(5000);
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

// Ends `process` and shows what it wrote, for the test's log.
inline void endAndShowOutput(QProcess &process)
{
    endProcess(process);
    std::fputs(process.readAll().constData(), stderr);
}

} // namespace lumenframe::test

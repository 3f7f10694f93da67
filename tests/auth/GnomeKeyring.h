#pragma once

// gnome-keyring's Secret Service on a private session bus of its own, in a home of its own, for one test
// process: this process's keyring calls go to it once it has started, since libsecret and Qt keep the
// first session bus they connect to. There is no display, so its prompter cannot start: an unlock or
// "choose a password" prompt ends as one the user dismissed.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace lumenframe::test {

class GnomeKeyring {
public:
    // With a password, the login keyring is made with it and unlocked, as a desktop login does; without
    // one, no login keyring exists. Empty when it started; else what went wrong.
    QString start(const QByteArray &loginPassword = {})
    {
        if (!m_home.isValid() || !m_runtime.isValid()) return QStringLiteral("no temporary folder");
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString bus = QStringLiteral("unix:path=") + QDir(m_runtime.path()).filePath(QStringLiteral("bus"));
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            m_environment.remove(QString::fromLatin1(name));
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));

        m_bus.setProcessEnvironment(m_environment);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--nopidfile"), QStringLiteral("--address=") + bus});
        if (!m_bus.waitForStarted()) return QStringLiteral("dbus-daemon did not start");
        if (!QTest::qWaitFor([&] { return QFile::exists(QDir(m_runtime.path()).filePath("bus")); }, 10000))
            return QStringLiteral("the private bus did not open");

        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        m_keyring.setProcessEnvironment(m_environment);
        QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (!loginPassword.isEmpty()) arguments << QStringLiteral("--unlock");
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        if (!m_keyring.waitForStarted()) return QStringLiteral("gnome-keyring-daemon did not start");
        if (!loginPassword.isEmpty()) {
            // --unlock reads the password from its input, to its end.
            m_keyring.write(loginPassword);
            m_keyring.closeWriteChannel();
        }
        const bool owned = QTest::qWaitFor(
            [&] {
                return run(QStringLiteral("dbus-send"),
                           {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                            QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                            QStringLiteral("string:org.freedesktop.secrets")});
            },
            10000);
        if (!owned) return QStringLiteral("gnome-keyring never took the Secret Service's name");
        // Before this process first talks to the session bus, which it then keeps.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toLocal8Bit());
        return {};
    }

    // Locks the login keyring, as a desktop does when it locks the screen; true when it did.
    bool lockLogin()
    {
        return run(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                    QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                    QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
    }

    ~GnomeKeyring()
    {
        for (QProcess *process : {&m_keyring, &m_bus}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

private:
    // Runs a tool on the private bus to its end; true when it succeeded.
    bool run(const QString &program, const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.start(program, arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_environment;
    QProcess m_bus;
    QProcess m_keyring;
};

} // namespace lumenframe::test

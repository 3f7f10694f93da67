#pragma once

// The test Secret Service (lumenframe-test-slow-secret-service) on a private session bus of its own,
// for one test process: this process's keyring calls go to it once the fixture has started, since
// libsecret and Qt keep the first session bus they connect to. The test steers it through its control
// interface: reads held until released, a collection that locks itself.

#include "Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace lumenframe::test {

class TestKeyring {
public:
    struct Options {
        int delayMs = 0;
        bool holdReads = false;
    };

    // Empty when it started; else what went wrong.
    QString start(Options options)
    {
        if (!m_runtime.isValid()) return QStringLiteral("no temporary folder");
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_address = QStringLiteral("unix:path=") + m_runtime.filePath(QStringLiteral("bus"));
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--address=") + m_address});
        if (!m_bus.waitForStarted()) return QStringLiteral("dbus-daemon did not start");
        if (!waitUntil([&] { return QFile::exists(m_runtime.filePath(QStringLiteral("bus"))); }, 10000))
            return QStringLiteral("the private bus did not open");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_service.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("--delay-ms"), QString::number(options.delayMs), QStringLiteral("--log"),
                              logPath()};
        if (options.holdReads) arguments << QStringLiteral("--hold-reads");
        m_service.start(QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe-test-slow-secret-service"), arguments);
        if (!m_service.waitForStarted()) return QStringLiteral("the test Secret Service did not start");
        if (!waitUntil([&] { return m_service.readAllStandardOutput().contains("ready"); }, 10000))
            return QStringLiteral("the test Secret Service never said it was ready");
        // Before this process first talks to the session bus, which it then keeps.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
        return {};
    }

    ~TestKeyring()
    {
        QDBusConnection::disconnectFromBus(controlName);
        for (QProcess *process : {&m_service, &m_bus}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // The calls answered so far, one "Interface.Member" each, oldest first.
    QStringList calls() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    qsizetype count(const QString &call) const { return calls().count(call); }

    // From now on the reading of secrets is held until releaseReads.
    bool holdReads() { return control(QStringLiteral("HoldReads")); }
    // Held reads are answered (after the usual delay) and no later read is held. True when it took it.
    bool releaseReads() { return control(QStringLiteral("ReleaseReads")); }
    // From now on every write is held until releaseWrites.
    bool holdWrites() { return control(QStringLiteral("HoldWrites")); }
    bool releaseWrites() { return control(QStringLiteral("ReleaseWrites")); }
    // From now on every write is refused as by a locked keyring.
    bool lock() { return control(QStringLiteral("Lock")); }

    static constexpr auto setSecret = "org.freedesktop.Secret.Item.SetSecret";
    static constexpr auto createItem = "org.freedesktop.Secret.Collection.CreateItem";
    static constexpr auto deleteItem = "org.freedesktop.Secret.Item.Delete";
    static constexpr auto searchItems = "org.freedesktop.Secret.Service.SearchItems";

private:
    static constexpr auto controlName = "lumenframe-test-keyring-control";

    QString logPath() const { return m_runtime.filePath(QStringLiteral("keyring.log")); }

    bool control(const QString &member)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QString::fromLatin1(controlName));
        const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                                 QStringLiteral("/org/freedesktop/secrets/test"),
                                                                 QStringLiteral("org.lumenframe.TestKeyring"), member);
        return bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    QTemporaryDir m_runtime;
    QString m_address;
    QProcess m_bus;
    QProcess m_service;
};

} // namespace lumenframe::test

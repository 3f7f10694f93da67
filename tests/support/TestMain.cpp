// Shared main for every test executable: loads the servers' environment, then runs GoogleTest inside
// a QApplication (offscreen unless a fixture gave a display).
#include "TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

int main(int argc, char **argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
    }

    // Only the servers a test asked for: never the developer's own display, session bus (and so
    // keyring) or sound server.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "PULSE_SERVER"})
        qunsetenv(name);
    lumenframe::test::loadFixtureEnvironment();
    // A fixed zone that is not UTC, with a half-hour offset and no daylight saving, for this process
    // and every process it starts: a date written in local time where UTC belongs (or the reverse)
    // then shows in file names, the history's index and recordings instead of passing unnoticed on
    // a machine that runs in UTC. A POSIX rule, so it needs no time zone database.
    qputenv("TZ", "IST-5:30");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // Every test process gets its own home and XDG folders, so nothing touches the user's files.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("LUMENFRAME_TEST_KEEP_HOME")) {
        const QString h = home.path();
        for (const char *sub : {"config", "data", "cache"}) QDir(h).mkpath(QString::fromLatin1(sub));
        qputenv("HOME", h.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (h + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (h + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (h + QStringLiteral("/cache")).toLocal8Bit());
    }
    // Without a session fixture there is no bus: point at one that does not exist, or libraries that
    // look for a session bus would autolaunch a dbus-daemon that outlives the test.
    QTemporaryDir noBus;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + noBus.path() + "/none").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

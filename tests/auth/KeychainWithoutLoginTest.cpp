// A sign-in kept in a Secret Service that has no login keyring, as on a desktop where the keyring's own
// "choose a password" prompt was dismissed (here no prompter can start: there is no display). The
// failure the user reads names what to do, in words.
#include "Await.h"
#include "Keychain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

class KeychainWithoutLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString bus = QStringLiteral("unix:path=") + QDir(runtime.path()).filePath(QStringLiteral("bus"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display: the keyring's prompter cannot start, as when the user dismisses it.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));

        bus_.setProcessEnvironment(environment);
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--nopidfile"), QStringLiteral("--address=") + bus});
        ASSERT_TRUE(bus_.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QDir(runtime.path()).filePath("bus")); }, 10000));

        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        keyring.setProcessEnvironment(environment);
        // Not unlocked and never given a password: no login keyring exists.
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QProcess ask;
                ask.setProcessEnvironment(environment);
                ask.start(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                           QStringLiteral("string:org.freedesktop.secrets")});
                return ask.waitForFinished(5000) && ask.exitCode() == 0;
            },
            10000));
        // Before this process first talks to the session bus, which it then keeps.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toLocal8Bit());
    }

    void TearDown() override
    {
        for (QProcess *process : {&keyring, &bus_}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QTemporaryDir home;
    QTemporaryDir runtime;
    QProcess bus_;
    QProcess keyring;
};

TEST_F(KeychainWithoutLogin, ASignInThatCannotBeKeptSaysWhatToDoInWords)
{
    KeychainTokenStore store(QStringLiteral("cairnpost.lumenframe.oauth"), QStringLiteral("Cairnpost"),
                             std::make_shared<SecretServiceKeychain>());
    const StoredSession session{TokenSet{"A1", "R1", 1765000000, std::nullopt}, std::nullopt};
    std::optional<KeychainError> failure;
    try {
        test::await(store.save(session));
    } catch (const KeychainError &error) {
        failure = error;
    }
    ASSERT_TRUE(failure) << "the keyring kept the sign-in without a login keyring";
    EXPECT_EQ(failure->code(), SecretServiceKeychain::notAvailable);
    EXPECT_EQ(failure->description().toStdString(), "Your Cairnpost sign-in wasn't kept: no unlocked keyring. Unlock "
                                                    "or create your login keyring, then sign in again");
    EXPECT_FALSE(failure->description().contains(QRegularExpression(QStringLiteral("\\d"))))
        << "a status number: " << failure->description().toStdString();
    EXPECT_FALSE(test::await(store.load()).has_value());
}

} // namespace

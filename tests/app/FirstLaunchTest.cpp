// The built application launched as a user launches it, on a desktop with a tray and an unlocked
// keyring: its icon docks, it takes its global shortcuts, and the very first press of one takes a
// capture, though nothing of the capture road existed before that press.

#include "DesktopProbe.h"
#include "LaunchedProgram.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe::test;

namespace {

const QString program = QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe");

class FirstLaunch : public ::testing::Test {
protected:
    QTemporaryDir home;
    QProcess app;
    QByteArray output;

    void SetUp() override
    {
        const QProcessEnvironment env = launchEnvironment(home.path());
        ASSERT_FALSE(env.value(QStringLiteral("DISPLAY")).isEmpty()) << "the desktop fixture gives a display";
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&app, &QProcess::readyRead, [this] { output += app.readAll(); });
    }

    void TearDown() override
    {
        endProcess(app);
        output += app.readAll();
        std::fputs(output.constData(), stderr);
    }

    int historyRecords() const
    {
        QFile index(home.filePath(QStringLiteral("data/Lumenframe/History/index.json")));
        if (!index.open(QIODevice::ReadOnly)) return 0;
        const QJsonDocument doc = QJsonDocument::fromJson(index.readAll());
        return int((doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("records")).toArray()).size());
    }

    // What a user sees: the whole screen.
    void shoot(const QString &name) const
    {
        const QString folder = QStringLiteral(LUMENFRAME_BUILD_DIR "/test-output");
        QDir().mkpath(folder);
        QProcess import;
        import.setProcessEnvironment(app.processEnvironment());
        import.start(QStringLiteral("import"),
                     {QStringLiteral("-window"), QStringLiteral("root"),
                      folder + QStringLiteral("/first-launch-") + name + QStringLiteral(".png")});
        EXPECT_TRUE(import.waitForFinished(10000));
    }
};

} // namespace

TEST_F(FirstLaunch, TheFirstPressOfAHotKeyAfterTheLaunchTakesACapture)
{
    DesktopProbe desktop;
    ASSERT_TRUE(desktop.ok());
    const std::optional<xcb_window_t> panel = desktop.trayPanel();
    ASSERT_TRUE(panel) << "the desktop fixture runs trayer";

    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return desktop.docked(*panel); }, 10000, 1)) << "the icon did not dock";
    ASSERT_TRUE(waitUntil([&] { return output.contains("Global shortcuts registered: 5"); }, 10000, 1))
        << "the shortcuts were not all taken";

    // One press of ⌥⌘3, the screen under the pointer: one capture in the history, its panel shown.
    EXPECT_EQ(historyRecords(), 0);
    desktop.press({xvfbKeys::control, xvfbKeys::alt, xvfbKeys::digit3});
    EXPECT_TRUE(waitUntil([&] { return historyRecords() == 1; }, 10000)) << "the first press took no capture";
    QTest::qWait(500);
    shoot(QStringLiteral("screen-capture"));
}

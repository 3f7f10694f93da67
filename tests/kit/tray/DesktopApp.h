#pragma once

// The application on a desktop with a window manager and a tray host (openbox and trayer under
// Xvfb), driven as a user drives it: the icon docks, a click opens the menu, a row is chosen with the
// pointer. The session is kept in gnome-keyring and the sign-in goes through the desktop's browser, a
// test program that follows the page and launches lumenframe with the callback, which hands it to
// this process (it stands for the running application).

#include "Await.h"
#include "MenuRows.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "Wait.h"
#include "Xdotool.h"

#include "Keychain.h"
#include "RuntimeDirectory.h"
#include "SingleInstance.h"
#include "UserDefaults.h"
#include "account/AccountController.h"
#include "app/LumenframeApp.h"
#include "menu/StatusMenu.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumenframe::test {

class DesktopApp : public ::testing::Test {
protected:
    // The application object the test drives, over the test's settings file: the real one unless a
    // test needs some of its commands recorded instead.
    virtual std::unique_ptr<LumenframeApp> makeApp(UserDefaults &settings)
    {
        return std::make_unique<LumenframeApp>(settings);
    }

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the desktop fixture gives a display";
        ASSERT_FALSE(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL").isEmpty()) << "the service fixture is not running";
        ASSERT_EQ(standIn.control("POST", "/reset"), 200);
        test::await(makeSessionTokenStore()->clear());
        // A plain desktop: xdg-open asks $BROWSER, as it does under a window manager of its own.
        for (const char *name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
            qunsetenv(name);
        qputenv("LUMENFRAME_TEST_BROWSER_LOG", browserLog.toLocal8Bit());
        useBrowser(QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe-test-browser"));

        // This process stands for the running application: later launches hand their URLs to it.
        const auto runtime = userRuntimeDirectory();
        ASSERT_TRUE(runtime);
        instance = std::make_unique<SingleInstance>(*runtime);
        ASSERT_EQ(instance->claim(), SingleInstance::Role::primary);
        ASSERT_TRUE(instance->listen());

        // Each test starts without captures.
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        application = makeApp(defaults);
        QObject::connect(instance.get(), &SingleInstance::received, application.get(), &LumenframeApp::handOver);
        application->applicationDidFinishLaunching();
        ASSERT_TRUE(application->statusMenu());
    }

    void TearDown() override
    {
        if (application) {
            application->statusMenu()->menu()->close();
            AccountController &account = application->account();
            if (account.state().kind == AccountController::State::Kind::signingIn) account.cancelSignIn();
            waitUntil([&] { return account.state().kind != AccountController::State::Kind::signingIn; }, 2000);
        }
        application.reset();
        instance.reset();
        test::await(makeSessionTokenStore()->clear());
        standIn.control("POST", "/reset");
    }

    void useBrowser(const QString &program) { qputenv("BROWSER", program.toLocal8Bit()); }

    StatusMenu &tray() { return *application->statusMenu(); }
    QMenu &menu() { return *tray().menu(); }

    // The icon in the tray host, in screen pixels; empty until the host has taken it in. Qt does not
    // follow the icon into the host's window, so the server is asked.
    QRect dockedIcon()
    {
        QWidget *icon = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (QByteArray(widget->metaObject()->className()) == "QSystemTrayIconSys") icon = widget;
        if (!icon) return {};
        const QString window = QString::number(icon->winId());
        auto xwininfo = [](const QStringList &arguments) {
            QProcess info;
            info.start(QStringLiteral("xwininfo"), arguments);
            info.waitForFinished(5000);
            return QString::fromUtf8(info.readAllStandardOutput());
        };
        auto value = [](const QString &text, const QString &label) {
            return QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(":\\s*(\\S+)"))
                .match(text)
                .captured(1);
        };
        QRect geometry;
        waitUntil([&] {
            const QString tree = xwininfo({"-id", window, "-children"});
            const QString root = value(tree, QStringLiteral("Root window id"));
            const QString parent = value(tree, QStringLiteral("Parent window id"));
            if (parent.isEmpty() || parent == root) return false;
            const QString info = xwininfo({"-id", window});
            geometry =
                QRect(value(info, QStringLiteral("Absolute upper-left X")).toInt(),
                      value(info, QStringLiteral("Absolute upper-left Y")).toInt(),
                      value(info, QStringLiteral("Width")).toInt(), value(info, QStringLiteral("Height")).toInt());
            return !geometry.isEmpty();
        });
        return geometry;
    }

    void clickAt(const QPoint &point)
    {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
        QTest::qWait(50);
        xdotool({"click", "1"});
    }

    // Clicks the tray icon and waits for the menu. Just after the icon docked the host may still be
    // placing it, so a click that opened nothing is tried again where the icon is then.
    void openMenu()
    {
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            const QRect icon = dockedIcon();
            ASSERT_TRUE(icon.isValid()) << "the icon never docked";
            clickAt(icon.center());
            opened = waitUntil([&] { return menu().isVisible(); }, 3000);
        }
        if (!opened) screenshot(QStringLiteral("tray-menu-not-opened.png"));
        ASSERT_TRUE(opened) << "the menu did not open";
        QTest::qWait(150);
    }

    void closeMenu()
    {
        xdotool({"key", "Escape"});
        waitUntil([&] { return !menu().isVisible(); });
        menu().close();
    }

    // Opens the menu and clicks the row with that title.
    void chooseRow(const QString &title)
    {
        openMenu();
        QAction *row = nullptr;
        for (QAction *item : menu().actions())
            if (StatusMenu::title(item) == title) row = item;
        ASSERT_TRUE(row) << title.toStdString();
        clickAt(menu().mapToGlobal(menu().actionGeometry(row).center()));
        ASSERT_TRUE(waitUntil([&] { return !menu().isVisible(); }));
    }

    // The screen around the tray and the open menu.
    void screenshot(const QString &name)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area =
            (menu().isVisible() ? menu().geometry() : QRect(dockedIcon().topLeft() - QPoint(400, 0), QSize(400, 500)))
                .united(dockedIcon())
                .adjusted(-24, -8, 24, 24);
        const QImage shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(outputDir() + "/" + name));
    }

    QTemporaryDir logDir;
    QTemporaryDir dataHome;
    QString browserLog = QDir(logDir.path()).filePath(QStringLiteral("browser.log"));
    QTemporaryDir dir;
    QString settingsFile = dir.filePath(QStringLiteral("Lumenframe.json"));
    UserDefaults defaults{settingsFile};
    QNetworkAccessManager nam;
    StandIn standIn{&nam};
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<LumenframeApp> application;
};

} // namespace lumenframe::test

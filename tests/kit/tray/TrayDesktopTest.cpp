// The tray on a desktop with a window manager and a tray host (openbox and trayer under Xvfb): the icon
// docks, a click opens the menu, and the account row signs in through the desktop's browser against
// the service stand-in, with the session in gnome-keyring. The browser is a test program that follows
// the page and launches lumenframe with the callback, which hands it to this process.
#include "MenuRows.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "TrayApp.h"
#include "Wait.h"
#include "Xdotool.h"

#include "CaptureHistory.h"
#include "Keychain.h"
#include "RuntimeDirectory.h"
#include "SingleInstance.h"
#include "UserDefaults.h"
#include "account/AccountController.h"
#include "app/AppSettings.h"
#include "menu/MenuHeaderView.h"
#include "menu/StatusMenu.h"
#include "theme/HUDLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using State = AccountController::State;

namespace {

class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the desktop fixture gives a display";
        ASSERT_FALSE(fixtureValue("LUMENFRAME_TEST_SERVICE_CONTROL").isEmpty()) << "the service fixture is not running";
        ASSERT_EQ(standIn.control("POST", "/reset"), 200);
        makeSessionTokenStore()->clear();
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
        app = std::make_unique<TrayApp>(defaults, false);
        QObject::connect(instance.get(), &SingleInstance::received, app.get(), &LumenframeApp::open);
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(app->statusMenu());
    }

    void TearDown() override
    {
        if (app) {
            app->statusMenu()->menu()->close();
            if (app->account().state().kind == State::Kind::signingIn) app->account().cancelSignIn();
            waitUntil([&] { return app->account().state().kind != State::Kind::signingIn; }, 2000);
        }
        app.reset();
        instance.reset();
        makeSessionTokenStore()->clear();
        standIn.control("POST", "/reset");
    }

    void useBrowser(const QString &program) { qputenv("BROWSER", program.toLocal8Bit()); }

    StatusMenu &tray() { return *app->statusMenu(); }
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

    // Clicks the tray icon and waits for the menu.
    void openMenu()
    {
        const QRect icon = dockedIcon();
        ASSERT_TRUE(icon.isValid()) << "the icon never docked";
        clickAt(icon.center());
        const bool opened = waitUntil([&] { return menu().isVisible(); });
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

    QString headerText(const char *row)
    {
        MenuHeaderView *view = tray().headerView();
        if (!view) return {};
        for (QWidget *child : view->findChildren<QWidget *>(QLatin1String(row))) {
            if (auto *label = qobject_cast<QLabel *>(child)) return label->text();
            if (auto *label = qobject_cast<HUDLabel *>(child)) return label->text();
        }
        return {};
    }

    // Through the menu and the test browser, to the signed-in account.
    void signInFromTheMenu()
    {
        chooseRow(QStringLiteral("Sign In to Cairnpost…"));
        ASSERT_TRUE(waitUntil([&] { return app->account().state().kind == State::Kind::signedIn; }, 20000))
            << "message: " << app->account().message().value_or("none").toStdString();
    }

    QTemporaryDir logDir;
    QTemporaryDir dataHome;
    QString browserLog = QDir(logDir.path()).filePath(QStringLiteral("browser.log"));
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("Lumenframe.json"))};
    QNetworkAccessManager nam;
    StandIn standIn{&nam};
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<TrayApp> app;
};

TEST_F(TrayDesktop, TheIconDocksAndAClickOpensTheMenu)
{
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    const QRect icon = dockedIcon();
    ASSERT_TRUE(icon.isValid());
    EXPECT_LE(icon.width(), 64);
    openMenu();
    EXPECT_EQ(menuRows(menu()), freshMenuRows());
    EXPECT_EQ(headerText("account"), "Signed out · anonymous uploads");
    EXPECT_EQ(headerText("permission"), "Ready · screen access on");
    screenshot(QStringLiteral("tray-menu.png"));
    closeMenu();
}

TEST_F(TrayDesktop, WithACaptureInTheHistoryTheUploadRowIsOn)
{
    ASSERT_TRUE(app->history());
    app->history()->add(QByteArray("png"), 1920, 1080, CaptureRecord::Kind::screen, 1.0,
                        QDateTime(QDate(2026, 12, 16), QTime(9, 41, 5)));
    openMenu();
    EXPECT_EQ(menuRows(menu()), withRow(freshMenuRows(), "Upload Last Capture", "Upload Last Capture | "));
    EXPECT_EQ(headerText("last"), "Last 09:41:05 · 1920×1080 · screen");
    screenshot(QStringLiteral("tray-menu-history.png"));
    closeMenu();
}

TEST_F(TrayDesktop, WhileSigningInTheAccountRowWaits)
{
    // A browser that shows the page and leaves the rest to the user.
    useBrowser(QStringLiteral("true"));
    chooseRow(QStringLiteral("Sign In to Cairnpost…"));
    EXPECT_EQ(app->calls, QStringList{"openSettings"});
    ASSERT_EQ(app->account().state(), State::signingIn());
    openMenu();
    EXPECT_EQ(menuRows(menu()), withRow(freshMenuRows(), "Sign In", "Signing In… |  | disabled"));
    EXPECT_EQ(headerText("account"), "Signing in · finish in the browser");
    screenshot(QStringLiteral("tray-menu-signing-in.png"));
    closeMenu();
    app->account().cancelSignIn();
    ASSERT_TRUE(waitUntil([&] { return app->account().state() == State::signedOut(); }));
    EXPECT_EQ(app->account().message(), std::nullopt);
}

TEST_F(TrayDesktop, SignInAndOutFromTheMenu)
{
    signInFromTheMenu();
    QFile log(browserLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> pages = log.readAll().trimmed().split('\n');
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].startsWith(LUMENFRAME_SERVICE_ORIGIN "/oauth/authorize?"));
    EXPECT_TRUE(makeSessionTokenStore()->load().has_value()) << "kept in the keyring";

    openMenu();
    EXPECT_EQ(menuRows(menu()), withRow(freshMenuRows(), "Sign In", "Sign Out of Cairnpost | "));
    EXPECT_EQ(headerText("account"), app->account().account()->displayName());
    EXPECT_EQ(headerText("email"), StandIn::freeEmail());
    screenshot(QStringLiteral("tray-menu-signed-in.png"));
    closeMenu();

    chooseRow(QStringLiteral("Sign Out of Cairnpost"));
    EXPECT_EQ(app->account().state(), State::signedOut());
    ASSERT_TRUE(waitUntil([&] { return standIn.requests("POST", "/api/oauth/revoke").size() == 1; }));
    EXPECT_FALSE(makeSessionTokenStore()->load().has_value());
    openMenu();
    EXPECT_EQ(menuRows(menu()), freshMenuRows());
    closeMenu();
}

TEST_F(TrayDesktop, AnExpiredSignInSignsOutWithTheExpiryMessage)
{
    signInFromTheMenu();
    ASSERT_EQ(standIn.control("POST", "/revoke-all"), 200);
    // Opening the menu re-reads the account, which finds the session ended at the service.
    openMenu();
    closeMenu();
    ASSERT_TRUE(waitUntil([&] { return app->account().state() == State::signedOut(); }, 10000));
    EXPECT_EQ(app->account().message(),
              "Your Cairnpost sign-in expired. Sign in again to keep uploads in your account");
    openMenu();
    EXPECT_EQ(menuRows(menu()), freshMenuRows());
    closeMenu();
}

TEST_F(TrayDesktop, ABrowserThatCannotStartSaysSo)
{
    useBrowser(QStringLiteral("/nonexistent/browser"));
    chooseRow(QStringLiteral("Sign In to Cairnpost…"));
    ASSERT_TRUE(waitUntil([&] { return app->account().state().kind != State::Kind::signingIn; }, 10000));
    EXPECT_EQ(app->account().state(), State::signedOut());
    EXPECT_EQ(app->account().message(), "Sign-in failed (the browser couldn't open)");
}

} // namespace

TEST_F(TrayDesktop, OpenSaveFolderMakesTheFolderAndHandsItToTheDesktop)
{
    const QString folder = QDir(dataHome.path()).filePath(QStringLiteral("Shots"));
    app->settings().setSaveFolder(folder);
    chooseRow(QStringLiteral("Open Save Folder"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Without a file manager of its own the plain desktop shows folders through the browser.
    const QByteArray address = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toUtf8();
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile log(browserLog);
            return log.open(QIODevice::ReadOnly) && log.readAll().split('\n').contains(address);
        },
        10000));

    // The test browser takes such an address as opened and ends well.
    QProcess browser;
    browser.start(QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe-test-browser"), {QString::fromUtf8(address)});
    ASSERT_TRUE(browser.waitForFinished(10000));
    EXPECT_EQ(browser.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(browser.exitCode(), 0);
    EXPECT_EQ(browser.readAllStandardError(), QByteArray());
}

// The tray on a desktop with a window manager and a tray host (openbox and trayer under Xvfb): the icon
// docks, a click opens the menu, and the account row signs in through the desktop's browser against
// the service stand-in, with the session in gnome-keyring. The browser is a test program that follows
// the page and launches lumenframe with the callback, which hands it to this process.
#include "DesktopApp.h"
#include "SlowDisk.h"
#include "TrayApp.h"
#include "delivery/UploadDelivery.h"

#include "CaptureHistory.h"
#include "capture/CaptureRoad.h"
#include "menu/MenuHeaderView.h"
#include "panel/CapturePanelCenter.h"
#include "panel/CapturePanelModel.h"
#include "panel/CapturePanelWindow.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingPanelView.h"
#include "recording/RecordingRoad.h"
#include "theme/HUDLabel.h"
#include "theme/HUDTextLine.h"
#include "windows/AppWindows.h"
#include "windows/PermissionView.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using State = AccountController::State;

namespace {

class TrayDesktop : public DesktopApp {
protected:
    std::unique_ptr<LumenframeApp> makeApp(UserDefaults &settings) override
    {
        auto made = std::make_unique<TrayApp>(settings, false);
        app = made.get();
        return made;
    }

    QString headerText(const char *row)
    {
        MenuHeaderView *view = tray().headerView();
        if (!view) return {};
        for (QWidget *child : view->findChildren<QWidget *>(QLatin1String(row))) {
            if (auto *label = qobject_cast<QLabel *>(child)) return label->text();
            if (auto *label = qobject_cast<HUDLabel *>(child)) return label->text();
            if (auto *line = qobject_cast<HUDTextLine *>(child)) return line->text();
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

    TrayApp *app = nullptr;
};

// The real application object, reopened by later launches of the program.
class ReopenDesktop : public DesktopApp {
protected:
    // Runs `lumenframe` without arguments, as a launcher does, to its end; its exit code, or -1.
    int launchAgain()
    {
        QProcess later;
        later.start(QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe"), {});
        // This process takes the handoff: it must go on handling events while the launch waits.
        if (!waitUntil([&] { return later.state() == QProcess::NotRunning; }, 15000)) {
            later.kill();
            later.waitForFinished(2000);
            return -1;
        }
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    }

    // Launches again, as above, and waits for the settings window it should show; null when none shows.
    QWidget *settingsAfterALaunch()
    {
        if (launchAgain() != 0) return nullptr;
        QWidget *settings = nullptr;
        waitUntil([&] {
            settings = application->settingsWindow();
            return settings && settings->isVisible();
        });
        return settings && settings->isVisible() ? settings : nullptr;
    }

    // The screen inside `area`, as the user sees it.
    static void shoot(const QRect &area, const QString &name)
    {
        QTest::qWait(300);
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/") + name));
    }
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

TEST_F(TrayDesktop, TheMenuOpensUnderTheIconAlignedWithIt)
{
    app->settings().setRecordMicrophone(true);
    const QRect icon = dockedIcon();
    ASSERT_TRUE(icon.isValid());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const char *button : {"1", "3"}) {
        SCOPED_TRACE(button);
        const QRect docked = dockedIcon();
        xdotool({"mousemove", QString::number(docked.center().x()), QString::number(docked.center().y())});
        QTest::qWait(50);
        xdotool({"click", button});
        ASSERT_TRUE(waitUntil([&] { return menu().isVisible(); }, 3000)) << "the menu did not open";
        QTest::qWait(150);
        const QRect shown = menu().geometry();
        EXPECT_FALSE(shown.intersects(docked)) << "the menu covers the icon";
        EXPECT_EQ(shown.top(), docked.bottom() + 1) << "the menu opens right under the icon";
        EXPECT_EQ(shown.left(), std::min(docked.left(), screen.right() + 1 - shown.width()));
        EXPECT_TRUE(screen.contains(shown));
        if (QByteArray(button) == "1") screenshot(QStringLiteral("tray-menu-under-the-icon.png"));
        closeMenu();
    }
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

// A capture whose record is still being written (every sync held a second and a half) is the last
// capture: the upload row reads as that capture stands, and choosing it does what it reads, on it.
TEST_F(TrayDesktop, TheUploadRowReadsAndActsOnTheNewestCaptureWhileItsRecordIsWritten)
{
    ASSERT_TRUE(app->history());
    const auto picture = [](int width, int height, Qt::GlobalColor color) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        return image;
    };
    auto uploadedPanel = [&](const QString &detail) {
        std::shared_ptr<CapturePanelModel> found;
        waitUntil(
            [&] {
                for (const auto &panel : app->panels().models())
                    if (panel->detail() == detail && panel->phase().isUploaded()) found = panel;
                return found != nullptr;
            },
            30000);
        return found;
    };
    auto chooseUploadRow = [&](const QString &title, const QString &shot) {
        openMenu();
        ASSERT_EQ(StatusMenu::title(tray().uploadLastItem()), title) << "header: " << headerText("last").toStdString();
        screenshot(shot);
        clickAt(menu().mapToGlobal(menu().actionGeometry(tray().uploadLastItem()).center()));
        ASSERT_TRUE(waitUntil([&] { return !menu().isVisible(); }));
    };

    // An older capture, uploaded: its record holds the link.
    app->captureRoad().deliver(picture(640, 480, Qt::darkCyan), 1.0, CaptureRecord::Kind::area, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return app->panels().count() == 1; }));
    app->panels().models().first()->upload();
    const auto older = uploadedPanel(QStringLiteral("640 × 480 px · area"));
    ASSERT_TRUE(older);
    ASSERT_TRUE(waitUntil(
        [&] { return !app->history()->records().isEmpty() && app->history()->records().first().uploadedURL; }, 30000));
    const QUrl olderLink = *app->history()->records().first().uploadedURL;

    const SlowDisk disk(std::chrono::milliseconds(1500));
    app->captureRoad().deliver(picture(320, 240, Qt::darkMagenta), 1.0, CaptureRecord::Kind::area, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return app->panels().count() == 2; }));

    // Not uploaded yet: the row offers its upload, and choosing it uploads that capture.
    chooseUploadRow(QStringLiteral("Upload Last Capture"), QStringLiteral("tray-menu-newest-being-written.png"));
    const auto newest = uploadedPanel(QStringLiteral("320 × 240 px · area"));
    ASSERT_TRUE(newest) << "the newest capture was not uploaded";
    const QUrl newestLink = newest->phase().asUploaded()->url;
    EXPECT_NE(newestLink, olderLink);

    // Uploaded, its link maybe not in its record yet: the row copies that link and uploads nothing.
    QGuiApplication::clipboard()->clear();
    const int panelsBefore = app->panels().count();
    chooseUploadRow(QStringLiteral("Copy Last Upload Link"), QStringLiteral("tray-menu-newest-uploaded.png"));
    ASSERT_TRUE(waitUntil([&] { return app->panels().count() > panelsBefore; }, 30000));
    const auto shown = app->panels().models().first();
    EXPECT_EQ(shown->detail(), QStringLiteral("320 × 240 px · area"));
    ASSERT_TRUE(shown->phase().isUploaded()) << "an upload started";
    EXPECT_EQ(shown->phase().asUploaded()->url, newestLink);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), newestLink.toString());

    // The link goes into the newest record once it is written.
    ASSERT_TRUE(waitUntil([&] { return app->history()->records().size() == 2; }, 60000));
    EXPECT_EQ(app->history()->records().first().pixelWidth, 320);
    EXPECT_TRUE(waitUntil([&] { return app->history()->records().first().uploadedURL == newestLink; }, 30000));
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
    EXPECT_TRUE(test::await(makeSessionTokenStore()->load()).has_value()) << "kept in the keyring";

    openMenu();
    EXPECT_EQ(menuRows(menu()), withRow(freshMenuRows(), "Sign In", "Sign Out of Cairnpost | "));
    EXPECT_EQ(headerText("account"), app->account().account()->displayName());
    EXPECT_EQ(headerText("email"), StandIn::freeEmail());
    screenshot(QStringLiteral("tray-menu-signed-in.png"));
    closeMenu();

    chooseRow(QStringLiteral("Sign Out of Cairnpost"));
    EXPECT_EQ(app->account().state(), State::signedOut());
    ASSERT_TRUE(waitUntil([&] { return standIn.requests("POST", "/api/oauth/revoke").size() == 1; }));
    EXPECT_FALSE(test::await(makeSessionTokenStore()->load()).has_value());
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
    // xdg-open looks through the desktop's settings before it gives up, which on a loaded machine takes
    // seconds; the fault is a sign-in that never hears of it.
    ASSERT_TRUE(waitUntil([&] { return app->account().state().kind != State::Kind::signingIn; }, 90000));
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
        90000));

    // The test browser takes such an address as opened and ends well.
    QProcess browser;
    browser.start(QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe-test-browser"), {QString::fromUtf8(address)});
    ASSERT_TRUE(browser.waitForFinished(10000));
    EXPECT_EQ(browser.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(browser.exitCode(), 0);
    EXPECT_EQ(browser.readAllStandardError(), QByteArray());
}

TEST_F(TrayDesktop, CheckAgainThatFindsAccessRefreshesTheMenu)
{
    // The rows were made with no capture in the history.
    EXPECT_FALSE(tray().uploadLastItem()->isEnabled());
    app->history()->add(QByteArray("png"), 640, 480, CaptureRecord::Kind::area, 1.0, QDateTime::currentDateTime());
    app->windows().showPermission();
    auto *guide = app->windows().permissionWindow()->findChild<PermissionView *>();
    ASSERT_TRUE(guide);
    ASSERT_TRUE(guide->granted()) << "an X display can always be read";
    guide->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !app->windows().permissionWindow()->isVisible(); }));
    EXPECT_TRUE(tray().uploadLastItem()->isEnabled()) << "the menu was refreshed when access was found";
}

TEST_F(ReopenDesktop, ALaunchWithNothingToOpenShowsTheSettingsWhenNoWindowShows)
{
    // The tray icon's own window is up, and counts for nothing.
    ASSERT_TRUE(dockedIcon().isValid());
    ASSERT_FALSE(LumenframeApp::hasVisibleWindows());

    QWidget *settings = settingsAfterALaunch();
    ASSERT_TRUE(settings) << "the reopen opened no window";
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Lumenframe Settings"));
    EXPECT_TRUE(LumenframeApp::hasVisibleWindows());
    shoot(settings->frameGeometry(), QStringLiteral("reopen-settings.png"));

    // A second reopen while the settings show opens nothing more: the page is not even made anew.
    const QWidget *page = settings->layout()->itemAt(0)->widget();
    ASSERT_EQ(launchAgain(), 0);
    QTest::qWait(500);
    ASSERT_EQ(application->settingsWindow(), settings);
    EXPECT_EQ(settings->layout()->itemAt(0)->widget(), page);
    int shown = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        shown += widget->isVisible() && widget->windowType() == Qt::Window &&
                 !widget->windowFlags().testFlag(Qt::BypassWindowManagerHint);
    EXPECT_EQ(shown, 1) << "only the settings window";
}

TEST_F(ReopenDesktop, ALaunchWhileAPanelShowsOpensTheSettings)
{
    // Panels float over the user's work and are not windows a user sees as such: with one up, a launch
    // with nothing to open still shows the settings.
    const auto showCapturePanel = [&]() -> QWidget * {
        QImage image(640, 360, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        auto model = CapturePanelModel::make(
            image, QByteArrayLiteral("png"), QStringLiteral("640 × 360 px · area"), QStringLiteral("a.png"),
            CapturePanelPhase::copied(), [] { return std::shared_ptr<const Uploader>(); },
            [](const UploadResult &) { return UploadDelivery::ready(QString()); }, [] { return std::nullopt; }, [] {});
        application->panels().show(model, std::nullopt);
        return application->panels().window(model.get());
    };
    const auto showRecordingPanel = [&]() -> QWidget * {
        auto *view = new RecordingPanelView(nullptr, {}, {});
        view->present({StatusDot::Tone::err, QStringLiteral("REC 00:01"), QColor(Qt::red), QStringLiteral("Screen")},
                      {QStringLiteral("Stop")});
        const std::optional<platform::Screen> screen = platform::screenSource().withMouse();
        if (!screen) return nullptr;
        application->recordingRoad().hud().show(view, *screen, std::nullopt);
        return view;
    };
    const struct {
        const char *name;
        std::function<QWidget *()> show;
    } cases[] = {{"capture panel", showCapturePanel}, {"recording panel", showRecordingPanel}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *panel = c.show();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        EXPECT_FALSE(LumenframeApp::hasVisibleWindows());

        QWidget *settings = settingsAfterALaunch();
        ASSERT_TRUE(settings) << "the reopen opened no window while the " << c.name << " showed";
        EXPECT_TRUE(panel->isVisible()) << "the panel stays";
        shoot(settings->frameGeometry().united(panel->frameGeometry()),
              QStringLiteral("reopen-settings-over-") + QString::fromUtf8(c.name).replace(u' ', u'-') +
                  QStringLiteral(".png"));
        settings->close();
        ASSERT_TRUE(waitUntil([&] { return !settings->isVisible(); }));
    }
    application->recordingRoad().hud().hide();
}

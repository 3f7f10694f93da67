// Update checks against the Cairnpost stand-in, and the notice on an X display driven with xdotool.
#include "Screens.h"
#include "UserDefaults.h"
#include "X11Connection.h"
#include "theme/Motion.h"
#include "update/UpdateController.h"
#include "update/UpdateNoticeModel.h"
#include "update/UpdateNoticeView.h"
#include "update/UpdateNoticeWindow.h"

#include "StallMeter.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "Wait.h"
#include "Xdotool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

const QString feedPath = QStringLiteral("/api/v4/mac/latest");

// The browser, recorded, and the tray icon where the test put one.
class FakeHost : public UpdateController::Host {
public:
    QList<QUrl> opened;
    // Left unset, the controller is told of an empty rectangle, which is how the tests without a
    // tray icon run.
    std::function<QRect()> trayIcon;
    void openURL(const QUrl &url) override { opened << url; }
    QRect trayIconArea() const override { return trayIcon ? trayIcon() : QRect(); }
};

class UpdateFlow : public ::testing::Test {
protected:
    UpdateFlow() : defaults(dir.filePath(QStringLiteral("defaults.json"))) { makeController(); }

    void SetUp() override
    {
        // Sizes in the notice are written with the locale's decimal separator, so "23.5 MB" needs
        // a fixed locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Motion::setOverride(true);
        since = StandIn::lastSequence();
    }

    void TearDown() override
    {
        controller.reset();
        StandIn::clearFaults();
        StandIn::withdrawRelease();
        Motion::setOverride(std::nullopt);
        QLocale::setDefault(QLocale::c());
    }

    // Replaces the fixture's controller with one that runs as version 1.0.0 and checks once a day
    // (86400 seconds). Call it before attaching spies or taking window pointers, as those of the
    // previous controller die with it. The defaults and the host carry over.
    void makeController(const UpdateController::Timing &timing = {})
    {
        controller =
            std::make_unique<UpdateController>(host, UpdateChecker(standIn.session(), UpdateChecker::latestURL()),
                                               UpdatePolicy{86400}, defaults, QStringLiteral("1.0.0"));
        controller->setTiming(timing);
    }

    // Requests to the feed since the test began.
    int feedRequests() const
    {
        int n = 0;
        for (const QJsonValue v : StandIn::requestsSince(since))
            if (v.toObject().value(QStringLiteral("path")).toString() == feedPath) ++n;
        return n;
    }

    // Runs one check to its end. False means either that no check began, as when a quiet one is
    // not due, or that it did not finish within the timeout.
    bool runCheck(bool manual, int timeoutMs = 20000)
    {
        // The spy is attached before the check begins, so that a quick finish is not missed.
        QSignalSpy finished(controller.get(), &UpdateController::checkFinished);
        manual ? controller->checkNow() : controller->checkQuietly();
        // A check that was turned down sends no signal, and waiting for one would use up the whole
        // timeout.
        if (!controller->isChecking()) return false;
        return finished.wait(timeoutMs);
    }

    // Returns a copy, empty when no notice is up, so a test can compare it without holding on to a
    // model that may close.
    std::optional<UpdateNotice> notice() const
    {
        if (!controller->model()) return std::nullopt;
        return controller->model()->notice();
    }

    void screenshot(const char *name)
    {
        // A failed assertion here leaves only this helper; the calling test is marked failed but
        // runs on.
        ASSERT_TRUE(controller->window());
        QTest::qWait(100);
        controller->window()->grab().save(outputDir() + QStringLiteral("/update-%1.png").arg(QString::fromUtf8(name)));
    }

    StandIn standIn;
    QTemporaryDir dir;
    UserDefaults defaults;
    FakeHost host;
    std::unique_ptr<UpdateController> controller;
    qint64 since = 0;
};

TEST_F(UpdateFlow, ANewerReleaseIsAnnouncedWithItsSize)
{
    // Sizes are shown in decimal megabytes: 23456789 / 1000000 rounds to 23.5, where units of 1024
    // would give 22.4.
    StandIn::publishRelease(R"({"version":"1.4.0","size":23456789,"notarized":true,"minimumSystemVersion":"99.0"})");
    ASSERT_TRUE(runCheck(false));
    ASSERT_TRUE(notice());
    EXPECT_EQ(notice()->title(), QStringLiteral("Update available"));
    EXPECT_EQ(notice()->detail(), QStringLiteral("Lumenframe 1.4.0 · 23.5 MB"))
        << "the feed's minimum system is ignored";
    // The type matters as well as the presence: a stored date that reads back as text counts as no
    // last check and would make every quiet check due.
    EXPECT_TRUE(defaults.object(UpdateController::lastCheckKey).typeId() == QMetaType::QDateTime);
    screenshot("available");
}

TEST_F(UpdateFlow, QuietChecksKeepEqualOlderAndDismissedReleasesToThemselves)
{
    // The running version is 1.0.0, so the first two rows are equal and older. The last two are
    // newer but dismissed; with 1.5 dismissed, 1.4.0 stays quiet as well, so a dismissal covers
    // lower versions too.
    const struct {
        const char *feed;
        const char *dismissed;
    } cases[] = {
        {R"({"version":"1.0.0"})", nullptr},
        {R"({"version":"0.9.5"})", nullptr},
        {R"({"version":"1.4.0"})", "1.4.0"},
        {R"({"version":"1.4.0"})", "1.5"},
    };
    for (const auto &c : cases) {
        // Each pass stores the time of its check. Without this, the second quiet check would not
        // be due and nothing would be tested.
        defaults.remove(UpdateController::lastCheckKey);
        if (c.dismissed)
            defaults.setString(UpdateController::dismissedVersionKey, QString::fromUtf8(c.dismissed));
        else
            defaults.remove(UpdateController::dismissedVersionKey);
        StandIn::publishRelease(c.feed);
        ASSERT_TRUE(runCheck(false)) << c.feed;
        EXPECT_FALSE(notice()) << c.feed;
    }
    // A manual check offers even the dismissed release.
    ASSERT_TRUE(runCheck(true));
    // The last row left 1.5 dismissed and a fresh last check in the defaults, so the manual check
    // has passed over both.
    ASSERT_TRUE(notice());
    EXPECT_EQ(notice()->kind(), UpdateNotice::Kind::available);
}

TEST_F(UpdateFlow, ManualCheckSaysUpToDateOrCouldntCheck)
{
    StandIn::publishRelease(R"({"version":"1.0.0"})");
    ASSERT_TRUE(runCheck(true));
    ASSERT_TRUE(notice());
    EXPECT_EQ(*notice(), UpdateNotice::upToDate(QStringLiteral("1.0.0")));
    screenshot("up-to-date");

    // The fault serves one request, so the checks after it reach the published release again.
    StandIn::addFault(QJsonObject{{"path", feedPath}, {"status", 503}, {"body", "down"}, {"count", 1}});
    ASSERT_TRUE(runCheck(true));
    ASSERT_TRUE(notice());
    EXPECT_EQ(*notice(), UpdateNotice::tryLater());
    screenshot("couldnt-check");

    // The quiet check that fails tells nobody, but still waits out the interval.
    defaults.remove(UpdateController::lastCheckKey);
    // Closes the notice left by the manual check, so that one seen below could only come from the
    // quiet check.
    controller->model()->onClose();
    StandIn::addFault(QJsonObject{{"path", feedPath}, {"status", 503}, {"body", "down"}, {"count", 1}});
    ASSERT_TRUE(runCheck(false));
    EXPECT_FALSE(notice());
    EXPECT_TRUE(defaults.contains(UpdateController::lastCheckKey));
    EXPECT_FALSE(runCheck(false)) << "not due again";
}

TEST_F(UpdateFlow, AQuietCheckGoesOutOnlyWhenDue)
{
    StandIn::publishRelease(R"({"version":"1.0.0"})");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The interval is 86400 seconds: two hours ago is too recent, a day and five seconds ago is
    // due. A time in the future is due as well, so a clock that was set back cannot silence the
    // checks. Text and numbers are not dates and count as no last check.
    const struct {
        QVariant lastCheck;
        bool due;
    } cases[] = {
        {QVariant(), true},
        {QVariant(now.addSecs(-2 * 3600)), false},
        {QVariant(now.addSecs(-86400 - 5)), true},
        {QVariant(now.addSecs(3600)), true},
        {QVariant(now.toString(Qt::ISODate)), true},
        {QVariant(42), true},
    };
    for (const auto &c : cases) {
        // Written anew for each row, because a check that runs replaces the stored time with its
        // own.
        if (c.lastCheck.isValid())
            defaults.set(UpdateController::lastCheckKey, c.lastCheck);
        else
            defaults.remove(UpdateController::lastCheckKey);
        const int before = feedRequests();
        EXPECT_EQ(runCheck(false), c.due) << c.lastCheck.toString().toStdString();
        // Counts the requests of this row alone, which shows that a check not due never reaches
        // the network.
        EXPECT_EQ(feedRequests() - before, c.due ? 1 : 0);
    }
}

TEST_F(UpdateFlow, TheScheduleChecksFirstAfterLaunchThenOnItsInterval)
{
    StandIn::publishRelease(R"({"version":"1.0.0"})");
    UpdateController::Timing timing;
    // The first check comes 300 ms after start and the timer fires every 1500 ms, while the policy
    // still asks for a full day between checks. The timer only asks; the stored date decides.
    timing.firstCheck = std::chrono::milliseconds(300);
    timing.checkInterval = std::chrono::milliseconds(1500);
    makeController(timing);
    controller->start();
    // Well inside the 300 ms, so a request seen here would mean that start checks at once.
    QTest::qWait(100);
    EXPECT_EQ(feedRequests(), 0);
    EXPECT_TRUE(waitUntil([&] { return feedRequests() == 1; }, 3000));
    // Now the last check is fresh: the interval's firings ask the policy and stay home...
    QTest::qWait(1700);
    // The 1700 ms wait is longer than one interval, so the timer has fired at least once since the
    // first check.
    EXPECT_EQ(feedRequests(), 1);
    // ...until a day has passed.
    defaults.set(UpdateController::lastCheckKey, QDateTime::currentDateTimeUtc().addDays(-2));
    // The next firing is at most 1500 ms away, half of the time allowed here.
    EXPECT_TRUE(waitUntil([&] { return feedRequests() == 2; }, 3000));
}

TEST_F(UpdateFlow, TwoQuickManualChecksRunOneRequest)
{
    StandIn::publishRelease(R"({"version":"1.0.0"})");
    // The delay holds the first check open while the second is asked for.
    StandIn::addFault(QJsonObject{{"path", feedPath}, {"delayMs", 400}, {"count", 1}});
    QSignalSpy finished(controller.get(), &UpdateController::checkFinished);
    controller->checkNow();
    controller->checkNow();
    ASSERT_TRUE(finished.wait(10000));
    // Longer than the 400 ms delay, so a second request or a second finish would have shown up
    // before the counts are read.
    QTest::qWait(600);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(feedRequests(), 1);
}

TEST_F(UpdateFlow, ACheckThatNeverAnswersIsGivenUpAndLaterChecksStillRun)
{
    UpdateController::Timing timing;
    // The controller gives up after 500 ms and the answer comes after 3000, so the limit of 2500
    // below lies between the two.
    timing.checkTimeout = std::chrono::milliseconds(500);
    makeController(timing);
    StandIn::publishRelease(R"({"version":"1.4.0"})");
    StandIn::addFault(QJsonObject{{"path", feedPath}, {"delayMs", 3000}, {"count", 1}});
    QElapsedTimer clock;
    clock.start();
    // Read before the check so that only the stall during it is subtracted. With 3100 ms on the
    // clock and 900 of them spent waiting for a processor, 2200 remain and the test passes.
    const qint64 waitedBefore = StallMeter::waitedForAProcessorMs();
    ASSERT_TRUE(runCheck(true, 20000));
    // Given up well before the answer, once the time the machine's load kept this thread waiting is
    // taken out.
    EXPECT_LT(clock.elapsed() - (StallMeter::waitedForAProcessorMs() - waitedBefore), 2500);
    EXPECT_FALSE(controller->isChecking());
    ASSERT_TRUE(notice());
    EXPECT_EQ(*notice(), UpdateNotice::tryLater());

    // The next check runs, and the late answer of the first changes nothing.
    ASSERT_TRUE(runCheck(true));
    EXPECT_EQ(notice()->kind(), UpdateNotice::Kind::available);
    // Attached after the second check has finished, so a signal counted here could only come from
    // the late answer to the first request, which falls within the wait that follows.
    QSignalSpy finished(controller.get(), &UpdateController::checkFinished);
    QTest::qWait(3000);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(notice()->kind(), UpdateNotice::Kind::available);
}

// The notice on the display: placement, the pointer keeping it open, and clicks from xdotool.
TEST_F(UpdateFlow, TheNoticeSitsTopRightAndAnswersThePointer)
{
    UpdateController::Timing timing;
    // Short enough to see the notice close by itself, long enough to move the pointer onto it
    // first.
    timing.autoClose = std::chrono::milliseconds(2500);
    makeController(timing);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Parks the pointer away from the corner, since a notice that opened under it would count as
    // hovered and stay open.
    xdotool({"mousemove", QString::number(available.center().x()), QString::number(available.center().y())});

    StandIn::publishRelease(R"({"version":"1.0.0"})");
    ASSERT_TRUE(runCheck(true));
    // Becomes null when the window is deleted, so the waits below can test it after the notice has
    // closed.
    QPointer<UpdateNoticeWindow> window = controller->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    // The window manager may place the window a moment after it is mapped.
    const QPoint topRight(available.right() - 16, available.top() + 12);
    EXPECT_TRUE(waitUntil([&] { return window && window->frameGeometry().topRight() == topRight; }))
        << (window ? window->frameGeometry().x() : -1);
    EXPECT_EQ(window->size(), QSize(320, 88));
    EXPECT_FALSE(window->isActiveWindow()) << "the notice never takes the focus";

    // The pointer over the notice keeps it past several ticks.
    const QPoint middle = window->geometry().center();
    xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())});
    ASSERT_TRUE(waitUntil([&] { return controller->model() && controller->model()->hovered(); }));
    // More than twice the 2500 ms after which the notice would otherwise close.
    QTest::qWait(5500);
    // It must be the very same window, not a new one opened in its place.
    EXPECT_EQ(controller->window(), window.data());
    xdotool({"mousemove", QString::number(available.center().x()), QString::number(available.center().y())});
    // With the pointer gone the notice closes by itself, within the 2500 ms and some slack.
    EXPECT_TRUE(waitUntil([&] { return controller->window() == nullptr; }, 4000));

    // Later, clicked on the display, remembers the release.
    StandIn::publishRelease(R"({"version":"1.6.0","size":18400000,"notarized":false})");
    ASSERT_TRUE(runCheck(true));
    ASSERT_TRUE(controller->window());
    ASSERT_TRUE(waitUntil([&] { return controller->window()->isVisible(); }));
    QTest::qWait(200);
    screenshot("available-preview");
    QAbstractButton *later = controller->window()->contentView()->laterButton();
    // Worked out in screen coordinates before the click, because the click closes the window and
    // its button with it.
    const QPoint at = later->mapToGlobal(later->rect().center());
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return controller->window() == nullptr; }));
    EXPECT_EQ(defaults.string(UpdateController::dismissedVersionKey), QStringLiteral("1.6.0"));

    // Download, clicked, opens the download page.
    ASSERT_TRUE(runCheck(true));
    ASSERT_TRUE(waitUntil([&] { return controller->window() && controller->window()->isVisible(); }));
    QTest::qWait(200);
    QAbstractButton *download = controller->window()->contentView()->downloadButton();
    const QPoint d = download->mapToGlobal(download->rect().center());
    xdotool({"mousemove", QString::number(d.x()), QString::number(d.y()), "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return controller->window() == nullptr; }));
    // The list holds exactly one page, so the click on Later opened nothing.
    EXPECT_EQ(host.opened, QList<QUrl>{UpdateChecker::downloadPageURL()});
}

// The tray icon where the server has it once a tray host has taken it in, and the host's own top-level
// window round it; empty rectangles until then.
struct DockedIcon {
    QRect icon;
    QRect host;
};

// Asks the X server rather than Qt, which may lag behind. Whatever fails on the way yields empty
// rectangles, so a caller can simply ask again until the icon has settled.
DockedIcon dockedTrayIcon()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Qt keeps the icon's widget private, so it is found by its class name among the top-level
        // widgets.
        if (QByteArray(widget->metaObject()->className()) != "QSystemTrayIconSys") continue;
        xcb_connection_t *c = platform::x11::connection();
        const auto id = xcb_window_t(widget->winId());
        const platform::x11::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
        // A window whose parent is the root has not been taken in by a tray host yet.
        if (!tree || tree->parent == tree->root) return {};
        const platform::x11::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        // The geometry's own x and y are relative to the parent, so the origin is translated to
        // the root. An icon at 4,2 inside a window at 1800,0 comes out at 1804,2.
        const platform::x11::Reply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, tree->root, 0, 0), nullptr));
        if (!geometry || !position) return {};
        DockedIcon docked{QRect(position->dst_x, position->dst_y, geometry->width, geometry->height), {}};
        xcb_window_t host = tree->parent;
        // Climbs from the icon's parent to the ancestor directly below the root, as a tray may
        // nest its windows and a window manager may add a frame. The bound keeps the loop finite
        // while windows are being moved about.
        for (int depth = 0; depth < 16; ++depth) {
            const platform::x11::Reply<xcb_query_tree_reply_t> up(
                xcb_query_tree_reply(c, xcb_query_tree(c, host), nullptr));
            if (!up) return {};
            if (up->parent == up->root) break;
            host = up->parent;
        }
        // This window's parent is the root, so its x and y need no translation.
        const platform::x11::Reply<xcb_get_geometry_reply_t> hostGeometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, host), nullptr));
        // Without a reply the host stays empty. An empty rectangle contains no icon, so the caller
        // keeps waiting.
        if (hostGeometry)
            docked.host = QRect(hostGeometry->x, hostGeometry->y, hostGeometry->width, hostGeometry->height);
        return docked;
    }
    return {};
}

// Under a tray host at the top right that reserves no room, the notice goes below the icon.
TEST_F(UpdateFlow, TheNoticeLeavesTheTrayIconUncovered)
{
    QPixmap glyph(22, 22);
    glyph.fill(Qt::cyan);
    QSystemTrayIcon tray{QIcon(glyph)};
    tray.show();
    // A tray host takes an icon in at a provisional place and lays it out a moment later (trayer: first
    // at the screen's edge, partly off it, at the icon's own size; then inside its window at the tray's
    // height), and Qt learns each place only when it handles the configure event. The notice is placed
    // from Qt's geometry, so both must have arrived at the laid-out place before the check.
    QRect icon;
    ASSERT_TRUE(waitUntil(
        [&] {
            const DockedIcon docked = dockedTrayIcon();
            icon = docked.icon;
            // The icon must exist, lie wholly inside its host, and have the same place in Qt as on
            // the server. Each condition alone can already hold during the provisional layout.
            return icon.isValid() && docked.host.contains(icon) && tray.geometry() == icon;
        },
        10000))
        << "icon " << icon.x() << "," << icon.y() << " " << icon.width() << "x" << icon.height() << ", Qt has "
        << tray.geometry().x() << "," << tray.geometry().y() << " " << tray.geometry().width() << "x"
        << tray.geometry().height();
    // Asked on every call rather than stored, so the controller gets the icon's place at the
    // moment it positions the notice.
    host.trayIcon = [&tray] { return tray.geometry(); };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Without an icon the 320 by 88 notice would go here. Unless the icon overlaps that spot, the
    // notice would clear it without moving and the test would prove nothing.
    ASSERT_TRUE(icon.intersects(QRect(available.right() - 16 - 320, available.top() + 12, 320, 88)))
        << "the tray host sits where the notice would go";
    xdotool({"mousemove", QString::number(available.center().x()), QString::number(available.center().y())});

    StandIn::publishRelease(R"({"version":"1.6.0","size":18400000})");
    ASSERT_TRUE(runCheck(true));
    QPointer<UpdateNoticeWindow> window = controller->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    // The bottom edge is the icon's last pixel row, so one more is the first free row, and the
    // usual margin of 12 follows. An icon from 0 with a height of 24 ends at 23, and the notice
    // starts at 36.
    const QPoint topRight(available.right() - 16, icon.bottom() + 1 + 12);
    EXPECT_TRUE(waitUntil([&] { return window && window->frameGeometry().topRight() == topRight; }))
        << window->frameGeometry().y() << " below an icon ending at " << icon.bottom();
    EXPECT_FALSE(window->frameGeometry().intersects(icon));

    QTest::qWait(300);
    // Takes in both the notice and the icon with some of the desktop around them: 24 pixels on the
    // left, 8 above, 8 on the right and 16 below.
    const QRect area = window->frameGeometry().united(icon).adjusted(-24, -8, 8, 16);
    // Grabbed from the screen, because the icon and the notice are separate windows and grabbing
    // the notice's widget would show it alone.
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    ASSERT_TRUE(shot.save(outputDir() + QStringLiteral("/update-below-tray.png")));
}

} // namespace

// The notice's texts, and what closing it remembers, without a network.
#include "UserDefaults.h"
#include "theme/Motion.h"
#include "update/UpdateController.h"
#include "update/UpdateNoticeModel.h"
#include "update/UpdateNoticeView.h"
#include "update/UpdateNoticeWindow.h"

#include "Wait.h"

#include <QAbstractButton>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe;
using lumenframe::test::waitUntil;

namespace {

// Builds a release from its version alone unless more is given. An unset size or notarized differs
// from a false one: in the cases below release("1.4.0") yields neither a size nor "preview", while
// an explicit false adds "preview".
ReleaseInfo release(const char *version, std::optional<qint64> size = {}, std::optional<bool> notarized = {})
{
    ReleaseInfo info;
    info.version = QString::fromUtf8(version);
    info.size = size;
    info.notarized = notarized;
    return info;
}

TEST(UpdateNotice, TitlesAndDetailLines)
{
    // The expected sizes are written with a decimal point, so the default locale is pinned; one
    // with a decimal comma could turn 18.4 into 18,4.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Sizes count in units of 1,000,000 bytes, rounded to one decimal: 23'456'789 must read 23.5
    // MB, where units of 1,048,576 would give 22.4.
    const struct {
        UpdateNotice notice;
        const char *title;
        const char *detail;
        bool buttons;
    } cases[] = {
        {UpdateNotice::available(release("1.4.0", 18'400'000, true)), "Update available", "Lumenframe 1.4.0 · 18.4 MB",
         true},
        {UpdateNotice::available(release("1.4.0", 23'456'789, false)), "Update available",
         "Lumenframe 1.4.0 · 23.5 MB · preview", true},
        {UpdateNotice::available(release("2.0-beta.1", std::nullopt, false)), "Update available",
         "Lumenframe 2.0-beta.1 · preview", true},
        {UpdateNotice::available(release("1.4.0")), "Update available", "Lumenframe 1.4.0", true},
        {UpdateNotice::upToDate(QStringLiteral("0.1.0")), "Up to date", "Lumenframe 0.1.0 is the latest", false},
        {UpdateNotice::tryLater(), "Couldn't check", "Cairnpost didn't answer · try again later", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.notice.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(c.notice.detail(), QString::fromUtf8(c.detail));
        EXPECT_EQ(c.notice.offersDownload(), c.buttons);
    }
    EXPECT_EQ(UpdateNotice::available(release("1.0")).tone(), StatusDot::Tone::live);
    EXPECT_EQ(UpdateNotice::upToDate({}).tone(), StatusDot::Tone::ok);
    EXPECT_EQ(UpdateNotice::tryLater().tone(), StatusDot::Tone::idle);
    // The default locale belongs to the whole process, so it goes back to C instead of staying
    // American for the tests that run next.
    QLocale::setDefault(QLocale::c());
}

// The browser, recorded; no tray icon.
class FakeHost : public UpdateController::Host {
public:
    QList<QUrl> opened;
    void openURL(const QUrl &url) override { opened << url; }
    QRect trayIconArea() const override { return QRect(); }
};

// Drives a real controller with a recording host and a defaults file in a temporary folder, so
// each test can read back by key what closing a notice stored.
class NoticeClosing : public ::testing::Test {
protected:
    NoticeClosing()
        : defaults(dir.filePath(QStringLiteral("defaults.json"))),
          controller(host, UpdateChecker(&nam, UpdateChecker::latestURL()), UpdatePolicy{86400}, defaults,
                     QStringLiteral("1.0.0"))
    {
        // With motion reduced a notice has full opacity at once and is gone as soon as it is
        // closed, so the tests can check window() right after click().
        Motion::setOverride(true);
        UpdateController::Timing timing;
        // Short enough for the 400 ms waits below to outlast it: a notice still up after one of
        // them was really kept open.
        timing.autoClose = std::chrono::milliseconds(150);
        controller.setTiming(timing);
    }
    // The override is static and would otherwise outlive the fixture and reach other tests.
    ~NoticeClosing() override { Motion::setOverride(std::nullopt); }

    // Null while no notice is up. Each notice brings its own window, so the tests ask again after
    // every show() instead of keeping a view.
    UpdateNoticeView *view() const { return controller.window() ? controller.window()->contentView() : nullptr; }

    // The order matters: the controller is built from the members above it, so it is declared
    // last, which makes it the last constructed and the first destroyed.
    QTemporaryDir dir;
    QNetworkAccessManager nam;
    UserDefaults defaults;
    FakeHost host;
    UpdateController controller;
};

TEST_F(NoticeClosing, LaterAndCloseRememberAnAvailableRelease)
{
    for (const bool useLater : {true, false}) {
        // Clears what the first round stored; otherwise the check after the second click would
        // pass on the leftover "1.4.0".
        defaults.remove(UpdateController::dismissedVersionKey);
        controller.show(UpdateNotice::available(release("1.4.0")));
        ASSERT_TRUE(view());
        QAbstractButton *button = useLater ? view()->laterButton() : view()->closeButton();
        ASSERT_TRUE(button);
        button->click();
        EXPECT_EQ(controller.window(), nullptr);
        EXPECT_EQ(defaults.string(UpdateController::dismissedVersionKey), QStringLiteral("1.4.0"));
    }
    EXPECT_TRUE(host.opened.isEmpty());
}

TEST_F(NoticeClosing, DownloadOpensThePageAndRemembersNothing)
{
    controller.show(UpdateNotice::available(release("1.4.0")));
    ASSERT_TRUE(view() && view()->downloadButton());
    view()->downloadButton()->click();
    EXPECT_EQ(host.opened, QList<QUrl>{UpdateChecker::downloadPageURL()});
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(defaults.contains(UpdateController::dismissedVersionKey));
}

TEST_F(NoticeClosing, CloseOnOtherNoticesRemembersNothing)
{
    for (const UpdateNotice &notice : {UpdateNotice::upToDate(QStringLiteral("1.0.0")), UpdateNotice::tryLater()}) {
        controller.show(notice);
        ASSERT_TRUE(view());
        EXPECT_EQ(view()->downloadButton(), nullptr);
        view()->closeButton()->click();
        EXPECT_EQ(controller.window(), nullptr);
    }
    // Nothing in the loop removes the key, so one check at the end covers both notices.
    EXPECT_FALSE(defaults.contains(UpdateController::dismissedVersionKey));
}

TEST_F(NoticeClosing, ANewNoticeReplacesTheOneOnScreenWithoutRememberingIt)
{
    controller.show(UpdateNotice::available(release("1.4.0")));
    // A QPointer turns null when its window is deleted, so the old window's end can be observed
    // without touching freed memory.
    QPointer<UpdateNoticeWindow> first = controller.window();
    controller.show(UpdateNotice::tryLater());
    EXPECT_NE(controller.window(), first.data());
    EXPECT_EQ(controller.model()->notice(), UpdateNotice::tryLater());
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_FALSE(defaults.contains(UpdateController::dismissedVersionKey));
}

TEST_F(NoticeClosing, ShortNoticesCloseByThemselvesUnlessHovered)
{
    controller.show(UpdateNotice::upToDate(QStringLiteral("1.0.0")));
    // Set before the event loop runs again, so the 150 ms cannot run out first.
    controller.model()->setHovered(true);
    QTest::qWait(400);
    ASSERT_NE(controller.window(), nullptr) << "hovered: it stays";
    controller.model()->setHovered(false);
    EXPECT_TRUE(waitUntil([&] { return controller.window() == nullptr; }, 1000));
}

TEST_F(NoticeClosing, AnAvailableReleaseStaysUntilTheUserActs)
{
    controller.show(UpdateNotice::available(release("1.4.0")));
    QTest::qWait(400);
    EXPECT_NE(controller.window(), nullptr);
}

TEST_F(NoticeClosing, FadesUnlessMotionIsReduced)
{
    Motion::setOverride(false);
    controller.show(UpdateNotice::available(release("1.4.0")));
    QPointer<UpdateNoticeWindow> window = controller.window();
    // Read before the event loop runs, while the fade in cannot have finished.
    EXPECT_LT(window->windowOpacity(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return window && window->windowOpacity() == 1.0; }, 2000));
    // Closing only starts the fade out: the window still exists on the next line and is deleted
    // later, from the event loop.
    controller.model()->onClose();
    EXPECT_TRUE(window) << "fading out";
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }, 2000));

    Motion::setOverride(true);
    controller.show(UpdateNotice::tryLater());
    EXPECT_EQ(controller.window()->windowOpacity(), 1.0);
}

} // namespace

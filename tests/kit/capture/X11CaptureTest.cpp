// Stills and the window list against a real X server, with and without a window manager (the same
// tests run in both fixtures, under the suite name CAPTURE_SUITE).
#include "Await.h"
#include "PaintedRootBackground.h"
#include "Screenshot.h"
#include "TestEnv.h"
#include "X11TestWindow.h"

#include "X11Connection.h"
#include "capture/CaptureService.h"
#include "capture/ScreenPermission.h"
#include "capture/WindowList.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

using namespace lumenframe;
using test::X11TestWindow;

namespace {

// Draws the same pattern the test windows show, so a background made from it has a known colour at
// each point.
QImage patternPicture(const QSize &size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, X11TestWindow::pattern(x, y, seed));
    return image;
}

// Plays two programs on one X server: windows made through `other` belong to someone else, while
// QWidgets are the application's own. The tests depend on that difference, since stills and the
// window list treat the two kinds differently.
class CaptureFixture : public ::testing::Test {
protected:
    // Stays null when SetUp skips before connecting; TearDown runs even then and checks for it.
    xcb_connection_t *other = nullptr;
    bool managed = false;

    void SetUp() override
    {
        if (!platform::x11::connection()) GTEST_SKIP() << "needs an X11 display";
        // The capturer prepares the server when first used; the application does so at start-up.
        platform::screenCapturer();
        other = xcb_connect(nullptr, nullptr);
        // xcb_connect does not return null on failure; it returns a connection in an error state,
        // which still has to be disconnected.
        ASSERT_FALSE(xcb_connection_has_error(other));
        // Later decides how showWindow waits and whether frameExtents looks for a frame. The check
        // against the environment variable stops a suite from running on the wrong kind of
        // desktop.
        managed = test::windowManagerRunning(other);
        // The desktop fixture runs a window manager; the bare one does not.
        ASSERT_EQ(managed, qEnvironmentVariableIsSet("LUMENFRAME_TEST_WM"));
    }

    void TearDown() override
    {
        // Windows held by a test's local variables are already gone here, so they could still use
        // the connection while being destroyed.
        if (other) xcb_disconnect(other);
    }

    // Raises the new window, so of two shown in turn the later one lies in front. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<X11TestWindow> showWindow(const QRect &geometry, const QByteArray &cls, int seed)
    {
        auto w = std::make_unique<X11TestWindow>(other, geometry, cls, seed);
        EXPECT_TRUE(w->waitUntilShown(managed)) << cls.constData();
        w->raise();
        settle();
        return w;
    }

    // Lets both connections' requests reach the server and Qt handle its events.
    void settle()
    {
        xcb_flush(other);
        // The server handles a connection's requests in order, so a reply to this harmless query
        // means that everything sent earlier on `other` has been handled.
        platform::x11::Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        // Runs Qt's event loop, which the round trip above does nothing for.
        QTest::qWait(100);
    }

    // A window of ours filled with red at `geometry`, shown.
    static std::unique_ptr<QWidget> showRedWindow(Qt::WindowFlags flags, const QRect &geometry)
    {
        auto window = std::make_unique<QWidget>(nullptr, flags);
        window->setAutoFillBackground(true);
        QPalette red = window->palette();
        red.setColor(QPalette::Window, Qt::red);
        window->setPalette(red);
        window->setGeometry(geometry);
        // Returns before the window is necessarily on the screen, so callers wait for exposure or
        // for the red pixel before they capture.
        window->show();
        return window;
    }

    // The screen's pixel at `at` (root coordinates) as 0xRRGGBB, as the server has it now.
    uint32_t screenPixel(QPoint at) const
    {
        platform::x11::Reply<xcb_get_image_reply_t> probe(
            xcb_get_image_reply(other,
                                xcb_get_image(other, XCB_IMAGE_FORMAT_Z_PIXMAP, platform::x11::root(other),
                                              int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
                                nullptr));
        // The mask drops the unused top byte. Without a reply the result is 0, black, so callers
        // that poll for red simply try again.
        return probe ? *reinterpret_cast<const uint32_t *>(xcb_get_image_data(probe.get())) & 0xffffff : 0u;
    }

    // The space the window manager adds around the window, or zero margins when there is no
    // manager or no usable property.
    QMargins frameExtents(xcb_window_t w) const
    {
        if (!managed) return {};
        const auto v = platform::x11::cardinalProperty(other, w, platform::x11::atom(other, "_NET_FRAME_EXTENTS"),
                                                       XCB_ATOM_CARDINAL, 4);
        if (!v || v->size() < 4) return {};
        // The property lists left, right, top, bottom, but QMargins takes left, top, right,
        // bottom. Values 4, 5, 24, 6 therefore become QMargins(4, 24, 5, 6).
        return QMargins(int((*v)[0]), int((*v)[2]), int((*v)[1]), int((*v)[3]));
    }

    // Compares the pattern of `window` with `image`, whose pixel (0, 0) shows the window's pixel
    // `origin`, on a grid of points of `area` (window coordinates).
    static void expectPattern(const QImage &image, QPoint origin, const X11TestWindow &window, const QRect &area)
    {
        // Counted so that an empty or tiny area cannot pass without comparing anything. A 400 by
        // 300 window gives 24 columns and 24 rows, 576 points.
        int compared = 0;
        for (int y = area.top(); y <= area.bottom(); y += 13) {
            for (int x = area.left(); x <= area.right(); x += 17) {
                // For a still of the whole screen, `origin` is the negated root position: with a
                // window at (100, 150), its pixel (0, 0) is looked up at (100, 150) in the image.
                const QPoint at = QPoint(x, y) - origin;
                ASSERT_TRUE(image.rect().contains(at)) << at.x() << "," << at.y();
                // Setting the top byte makes the comparison depend on colour alone, whatever the
                // image holds there.
                ASSERT_EQ(image.pixel(at) | 0xff000000u, X11TestWindow::pattern(x, y, window.seed()))
                    << "window pixel " << x << "," << y;
                ++compared;
            }
        }
        EXPECT_GT(compared, 100);
    }

    // Where the server has our window once the screen shows it (a window manager may still be placing
    // it when Qt says it is shown); an empty rectangle when it never does.
    QRect shownOnRoot(QWidget &own)
    {
        // Filled anew by each poll, so the rectangle returned is the one whose centre was seen to
        // be red.
        QRect onRoot;
        const bool shown = QTest::qWaitFor(
            [&] {
                // Asks the server where the widget's corner (0, 0) lies on the root, which holds
                // even when a window manager has put the widget inside a frame.
                platform::x11::Reply<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(
                    other,
                    xcb_translate_coordinates(other, xcb_window_t(own.winId()), platform::x11::root(other), 0, 0),
                    nullptr));
                if (!pos) return false;
                onRoot = QRect(pos->dst_x, pos->dst_y, own.width(), own.height());
                return screenPixel(onRoot.center()) == 0xff0000u;
            },
            3000);
        return shown ? onRoot : QRect();
    }

    // Another program's pattern window, and a red window of ours over part of it and over the root's
    // own background, painted as xsetroot paints it: no property names a pixmap to read.
    struct OwnOverBeneath {
        // Members are destroyed in reverse order: our window first, then the one beneath, then the
        // background.
        std::unique_ptr<test::PaintedRootBackground> background;
        std::unique_ptr<X11TestWindow> beneath;
        std::unique_ptr<QWidget> own;
        QRect ownOnRoot;
    };

    // Fills a scene passed by reference because ASSERT needs a void function. Its failures end
    // only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void showOwnOverBeneath(OwnOverBeneath &scene)
    {
        scene.background = std::make_unique<test::PaintedRootBackground>(patternPicture(QSize(1920, 1080), 9));
        ASSERT_TRUE(scene.background->isPainted());
        scene.beneath = showWindow(QRect(100, 150, 500, 400), "LumenframeTestBeneath", 2);
        // Placed as asked, it covers x 450 to 849 and y 400 to 699. Its first 150 by 150 pixels
        // lie over the pattern window, which ends at (599, 549), and the rest lies over the
        // background.
        scene.own =
            showRedWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, QRect(450, 400, 400, 300));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scene.own.get()));
        settle();
        scene.ownOnRoot = shownOnRoot(*scene.own);
        ASSERT_FALSE(scene.ownOnRoot.isEmpty());
    }

    // Samples `still` every 7 pixels where our window is: where the window beneath is, its pattern;
    // outside that window's frame, `outside(x, y)`. Counts the points of each kind.
    void expectOverOwn(const QImage &still, const OwnOverBeneath &scene, const std::function<QRgb(int, int)> &outside,
                       int &beneath, int &onOutside) const
    {
        // Points inside the frame but outside the client area show the window manager's
        // decoration, whose look is not known here, so they are neither compared nor counted.
        const QRect client(scene.beneath->rootPosition(), scene.beneath->size());
        const QRect framed = client.marginsAdded(frameExtents(scene.beneath->id()));
        // With the windows placed as asked, the overlap gives 22 by 22 samples, 484 points, well
        // above the 100 the callers require.
        for (int y = scene.ownOnRoot.top(); y <= scene.ownOnRoot.bottom(); y += 7) {
            for (int x = scene.ownOnRoot.left(); x <= scene.ownOnRoot.right(); x += 7) {
                const QRgb got = still.pixel(x, y) | 0xff000000u;
                if (client.contains(x, y)) {
                    // The window beneath ours still has its own content to read.
                    ASSERT_EQ(got, X11TestWindow::pattern(x - client.x(), y - client.y(), 2)) << x << "," << y;
                    // The counters are only added to, so callers start them at zero.
                    ++beneath;
                } else if (!framed.contains(x, y)) {
                    ASSERT_EQ(got, outside(x, y)) << x << "," << y;
                    ++onOutside;
                }
            }
        }
    }
};

// Another program holding the compositing manager's selection, as a running compositing manager does.
class CompositingManagerStandIn {
public:
    explicit CompositingManagerStandIn(xcb_connection_t *c) : c(c)
    {
        xcb_screen_t *s = platform::x11::screen(c);
        owner = xcb_generate_id(c);
        // An input-only window has no pixels, so holding the selection changes nothing on the
        // screen.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, s->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // Owning _NET_WM_CM_S0 is how a compositing manager for screen 0 makes itself known to
        // other programs.
        xcb_set_selection_owner(c, owner, platform::x11::atom(c, "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        // xcb buffers requests; without the flush the service could look for the owner before the
        // server has heard of it.
        xcb_flush(c);
    }
    // The server clears a selection when its owner window is destroyed. The round trip waits until
    // that has happened, so the next test does not still find a compositing manager.
    ~CompositingManagerStandIn()
    {
        xcb_destroy_window(c, owner);
        platform::x11::Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

private:
    // Borrowed from the fixture and not closed here.
    xcb_connection_t *c;
    xcb_window_t owner;
};

class CAPTURE_SUITE : public CaptureFixture {};

TEST_F(CAPTURE_SUITE, DisplayStillMatchesAPatternOnScreenPixelForPixel)
{
    auto window = showWindow(QRect(100, 150, 400, 300), "LumenframeTestPattern", 1);
    CaptureService service;
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    ASSERT_EQ(shots.size(), 1);
    EXPECT_EQ(shots[0].index, 1);
    EXPECT_NE(shots[0].displayID, 0u);
    EXPECT_EQ(shots[0].image.size(), QSize(1920, 1080));
    EXPECT_DOUBLE_EQ(shots[0].pointScale(), 1.0);
    // The still begins at the root's corner, so the negated root position lines the window up with
    // it.
    expectPattern(shots[0].image, -window->rootPosition(), *window, QRect(QPoint(), window->size()));

    // There is one display, so wherever the pointer is, this has to be the same one with the same
    // content.
    const DisplayShot underMouse = test::await(service.captureScreenUnderMouse());
    EXPECT_EQ(underMouse.displayID, shots[0].displayID);
    expectPattern(underMouse.image, -window->rootPosition(), *window, QRect(QPoint(), window->size()));
}

TEST_F(CAPTURE_SUITE, OwnWindowsAreLeftOutOfStills)
{
    auto window = showWindow(QRect(100, 150, 500, 400), "LumenframeTestUnder", 2);
    // Lies wholly inside the pattern window, so what it hides is known at each point.
    const auto own =
        showRedWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, QRect(200, 250, 200, 150));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own.get()));
    settle();

    // The screen itself shows our window there (once it has painted): the still must not.
    // Where the server has our window (a window manager may still be placing it when Qt says it is shown).
    auto ownOnRootNow = [&] {
        platform::x11::Reply<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(
            other, xcb_translate_coordinates(other, xcb_window_t(own->winId()), platform::x11::root(other), 0, 0),
            nullptr));
        return pos ? QRect(pos->dst_x, pos->dst_y, own->width(), own->height()) : QRect();
    };
    // Kept outside the poll because the comparison after the capture needs the position at which
    // the window was seen.
    QRect ownOnRoot;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            ownOnRoot = ownOnRootNow();
            return screenPixel(ownOnRoot.center()) == 0xff0000u;
        },
        3000));

    CaptureService service;
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    ASSERT_EQ(shots.size(), 1);
    const QPoint origin = window->rootPosition();
    // Only the part our window covers is compared, moved into the pattern window's coordinates.
    // Placed as asked, (200, 250) minus (100, 150) gives a 200 by 150 area at (100, 100): 12 by 12
    // points, 144 in all.
    expectPattern(shots[0].image, -origin, *window,
                  ownOnRoot.translated(-origin).intersected(QRect(QPoint(), window->size())));
}

TEST_F(CAPTURE_SUITE, OwnWindowOverTheDesktopShowsTheWallpaperInStills)
{
    // A desktop's wallpaper: a root-sized pixmap named on the root.
    const xcb_window_t root = platform::x11::root(other);
    // As large as the root, so a root position is also the position in the pattern.
    const xcb_pixmap_t wallpaper = X11TestWindow::patternPixmap(other, QSize(1920, 1080), 8);
    const xcb_atom_t property = platform::x11::atom(other, "_XROOTPMAP_ID");
    // Only the property is set and the root's own background is left alone, so the pattern can
    // reach the still only through the pixmap named here.
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_PIXMAP, 32, 1, &wallpaper);
    settle();

    QWidget own;
    own.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    own.setGeometry(1300, 700, 240, 160);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    settle();
    platform::x11::Reply<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(
        other, xcb_translate_coordinates(other, xcb_window_t(own.winId()), root, 0, 0), nullptr));
    ASSERT_TRUE(pos);

    CaptureService service;
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    // Cleaned up before the checks below, so a failing one does not leave the wallpaper to later
    // tests. The property goes first so that the root never names a freed pixmap.
    xcb_delete_property(other, root, property);
    xcb_free_pixmap(other, wallpaper);
    ASSERT_EQ(shots.size(), 1);
    const QRect ownOnRoot(pos->dst_x, pos->dst_y, own.width(), own.height());
    int compared = 0;
    for (int y = ownOnRoot.top(); y <= ownOnRoot.bottom(); y += 11) {
        // The comma also counts each point: 240 by 160 pixels in steps of 11 make 22 by 15, or
        // 330.
        for (int x = ownOnRoot.left(); x <= ownOnRoot.right(); x += 11, ++compared)
            ASSERT_EQ(shots[0].image.pixel(x, y), X11TestWindow::pattern(x, y, 8)) << x << "," << y;
    }
    EXPECT_GT(compared, 100);
}

TEST_F(CAPTURE_SUITE, OwnWindowOverABackgroundPaintedWithoutAWallpaperPropertyShowsWhatLiesBeneath)
{
    OwnOverBeneath scene;
    ASSERT_NO_FATAL_FAILURE(showOwnOverBeneath(scene));

    CaptureService service;
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    ASSERT_EQ(shots.size(), 1);
    shots[0].image.save(test::outputDir() + "/still-own-window-over-painted-background.png");
    int onBackground = 0, beneath = 0;
    // Seed 9 is the one showOwnOverBeneath paints the background with, in root coordinates.
    ASSERT_NO_FATAL_FAILURE(expectOverOwn(
        shots[0].image, scene, [](int x, int y) { return X11TestWindow::pattern(x, y, 9); }, beneath, onBackground));
    EXPECT_GT(onBackground, 100);
    EXPECT_GT(beneath, 100);
}

TEST_F(CAPTURE_SUITE, WhereNothingBeneathCanBeReadOurWindowStaysInStillsRatherThanAHole)
{
    // A compositing manager draws the desktop as it likes: the root's own background is not what the
    // screen shows, and there is no wallpaper property to read instead.
    OwnOverBeneath scene;
    ASSERT_NO_FATAL_FAILURE(showOwnOverBeneath(scene));
    // Taken after the background was seen to be painted, and declared after the scene so that the
    // selection is released before the windows go.
    const CompositingManagerStandIn manager(other);

    CaptureService service;
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    ASSERT_EQ(shots.size(), 1);
    shots[0].image.save(test::outputDir() + "/still-own-window-under-compositing-manager.png");
    int ours = 0, beneath = 0;
    // Outside the window beneath, our own red is expected to remain; over that window its pattern
    // is still required, because its content can be read whoever draws the desktop.
    ASSERT_NO_FATAL_FAILURE(
        expectOverOwn(shots[0].image, scene, [](int, int) { return QRgb(0xffff0000u); }, beneath, ours));
    EXPECT_GT(ours, 100);
    EXPECT_GT(beneath, 100);
}

TEST_F(CAPTURE_SUITE, OurWindowEmbeddedInAnotherProgramsWindowStaysInStills)
{
    // A tray host takes our tray icon into its own window: the host is not ours, and the icon is a
    // part of it as the screen shows it.
    auto host = showWindow(QRect(700, 200, 300, 200), "LumenframeTestHost", 5);
    const auto icon =
        showRedWindow(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint, QRect(0, 0, 40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(icon.get()));
    const auto iconId = xcb_window_t(icon->winId());
    const xcb_atom_t info = platform::x11::atom(other, "_XEMBED_INFO");
    // The protocol version, 0, followed by the flag that says the embedded window wants to be
    // mapped.
    const uint32_t embedInfo[2] = {0, 1};
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, iconId, info, info, 32, 2, embedInfo);
    // From here the icon's parent is the host and no longer the root, so it moves and shows as
    // part of a window that belongs to `other`.
    xcb_reparent_window(other, iconId, host->id(), 10, 10);
    xcb_map_window(other, iconId);
    settle();

    const QPoint origin = host->rootPosition();
    // The 40 by 40 icon sits at (10, 10) in the host, which makes (30, 30) its centre.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenPixel(origin + QPoint(30, 30)) == 0xff0000u; }, 3000));

    CaptureService service;
    const QList<DisplayShot> shots = test::await(service.captureAllDisplays());
    ASSERT_EQ(shots.size(), 1);
    // Starts at x 60, clear of the icon, whose right edge is at 50.
    expectPattern(shots[0].image, -origin, *host, QRect(60, 0, 240, 200));
    EXPECT_EQ(shots[0].image.pixel(origin + QPoint(30, 30)) & 0xffffff, 0xff0000u);
}

TEST_F(CAPTURE_SUITE, WindowStillShowsTheWholeWindowEvenWhereCovered)
{
    auto below = showWindow(QRect(200, 200, 300, 200), "LumenframeTestBelow", 3);
    // Covers the lower right part of the first window, from (120, 60) in that window's coordinates
    // when both are placed as asked. A copy of the screen there would show seed 4 instead of seed
    // 3.
    auto above = showWindow(QRect(320, 260, 300, 200), "LumenframeTestAbove", 4);
    CaptureService service;
    const CaptureService::WindowCapture shot = test::await(service.captureWindow(below->id()));
    const QMargins extents = frameExtents(below->id());
    if (managed) EXPECT_GT(extents.top(), 0) << "the window manager's title bar belongs to the window";
    EXPECT_EQ(shot.image.size(), below->size().grownBy(extents));
    EXPECT_DOUBLE_EQ(shot.pointScale, 1.0);
    // The picture starts at the corner of the frame, which is (-left, -top) in window coordinates,
    // so window pixel (0, 0) is found at (left, top).
    expectPattern(shot.image, QPoint(-extents.left(), -extents.top()), *below, QRect(QPoint(), below->size()));
}

TEST_F(CAPTURE_SUITE, WindowClosedBeforeCaptureIsWindowGone)
{
    auto window = showWindow(QRect(300, 300, 200, 200), "LumenframeTestClosed", 5);
    // Read while the window still exists, because the capture is asked for by id after it is
    // destroyed.
    const xcb_window_t id = window->id();
    window->destroy();
    // Makes sure the server has handled the destruction; otherwise the capture could still find
    // the window.
    settle();
    CaptureService service;
    try {
        test::await(service.captureWindow(id));
        FAIL() << "the closed window was captured";
    } catch (const CaptureError &e) {
        EXPECT_EQ(e.kind(), CaptureError::windowGone);
        EXPECT_EQ(e.description(), QStringLiteral("That window closed before it could be captured."));
    }
}

TEST_F(CAPTURE_SUITE, WindowListHoldsOtherProgramsWindowsFrontToBack)
{
    auto back = showWindow(QRect(100, 100, 300, 200), "LumenframeTestBack", 6);
    auto front = showWindow(QRect(250, 180, 300, 200), "LumenframeTestFront", 7);
    QWidget own;
    own.setGeometry(600, 600, 200, 200);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    settle();

    const QList<WindowList::Info> list = WindowList::onScreen();
    // -1 means not found, and the assertions after the loop rule that out before either value is
    // used as an index.
    qsizetype backAt = -1, frontAt = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == back->id()) backAt = i;
        if (list[i].id == front->id()) frontAt = i;
        EXPECT_NE(list[i].id, quint32(own.winId()));
    }
    ASSERT_GE(backAt, 0);
    ASSERT_GE(frontAt, 0);
    // The list runs from front to back, so the window raised last has the smaller index.
    EXPECT_LT(frontAt, backAt);
    EXPECT_EQ(list[frontAt].appName, QStringLiteral("LumenframeTestFront"));
    EXPECT_EQ(list[backAt].appName, QStringLiteral("LumenframeTestBack"));

    // The listed bounds take in the window manager's frame, not just the client area.
    const QRect expected = QRect(back->rootPosition(), back->size()).marginsAdded(frameExtents(back->id()));
    EXPECT_EQ(list[backAt].bounds, Rect(expected.x(), expected.y(), expected.width(), expected.height()));
    for (const WindowList::Info &info : list)
        EXPECT_NE(info.appName, QCoreApplication::applicationName());
}

TEST_F(CAPTURE_SUITE, DocksAndNearlyTransparentWindowsAreNotOffered)
{
    auto dock = showWindow(QRect(0, 900, 600, 100), "LumenframeTestDock", 10);
    auto faint = showWindow(QRect(700, 300, 200, 200), "LumenframeTestFaint", 11);
    auto plain = showWindow(QRect(1000, 300, 200, 200), "LumenframeTestPlain", 12);
    const xcb_atom_t dockType = platform::x11::atom(other, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, dock->id(), platform::x11::atom(other, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dockType);
    // Opacity is a fraction of 0xFFFFFFFF, which is fully opaque. 0.05 of it is 214748364.75, and
    // the cast drops the .75, so the value read back is a hair under 0.05 and is compared with a
    // tolerance.
    const uint32_t opacity = uint32_t(0.05 * 0xFFFFFFFFu);
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, faint->id(), platform::x11::atom(other, "_NET_WM_WINDOW_OPACITY"),
                        XCB_ATOM_CARDINAL, 32, 1, &opacity);
    settle();

    // The capturer's list before filtering: the dock and the faint window must be present here
    // with the right properties, so that their absence below is the filter's doing.
    const QList<platform::WindowEntry> entries = platform::screenCapturer().windows();
    auto entryOf = [&](xcb_window_t id) {
        for (const platform::WindowEntry &e : entries)
            if (e.number == id) return std::optional<platform::WindowEntry>(e);
        return std::optional<platform::WindowEntry>();
    };
    ASSERT_TRUE(entryOf(dock->id()) && entryOf(faint->id()) && entryOf(plain->id()));
    EXPECT_EQ(entryOf(dock->id())->layer, 20);
    // An unset alpha reads as 1 and fails the comparison, rather than throwing.
    EXPECT_NEAR(entryOf(faint->id())->alpha.value_or(1), 0.05, 1e-6);
    EXPECT_EQ(entryOf(plain->id())->layer, 0);
    // Without the property alpha stays unset and is not reported as 1; the filter keeps such a
    // window.
    EXPECT_FALSE(entryOf(plain->id())->alpha.has_value());

    QList<quint32> offered;
    for (const WindowList::Info &info : WindowList::onScreen())
        offered.append(info.id);
    EXPECT_FALSE(offered.contains(dock->id()));
    EXPECT_FALSE(offered.contains(faint->id()));
    EXPECT_TRUE(offered.contains(plain->id()));
}

TEST_F(CAPTURE_SUITE, TheFirstKnownWindowTypeDecidesTheLayer)
{
    // Toolkits put their own types before a standard one: a frameless window is an ordinary window.
    auto frameless = showWindow(QRect(300, 500, 200, 200), "LumenframeTestFrameless", 13);
    auto panel = showWindow(QRect(600, 500, 200, 200), "LumenframeTestPanel", 14);
    // Writes the types in the order given, which is the order of preference. The local vector may
    // go afterwards because xcb has taken the data by the time the call returns.
    auto setTypes = [&](xcb_window_t w, std::initializer_list<const char *> names) {
        std::vector<xcb_atom_t> atoms;
        for (const char *name : names)
            atoms.push_back(platform::x11::atom(other, name));
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, w, platform::x11::atom(other, "_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    };
    // Both lists open with the same toolkit type, so only the second entry can explain why one
    // window is offered and the other is not.
    setTypes(frameless->id(), {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"});
    setTypes(panel->id(), {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_DOCK"});
    settle();

    QList<quint32> offered;
    for (const WindowList::Info &info : WindowList::onScreen())
        offered.append(info.id);
    EXPECT_TRUE(offered.contains(frameless->id()));
    EXPECT_FALSE(offered.contains(panel->id()));
}

TEST_F(CAPTURE_SUITE, ScreenSnapshotAndPointerAreInScreenPoints)
{
    const QList<platform::Screen> screens = platform::screenSource().screens();
    ASSERT_EQ(screens.size(), 1);
    // At scale 1 points and pixels have equal sizes, so the frame and the native geometry carry
    // the same numbers.
    EXPECT_EQ(screens[0].frame, Rect(0, 0, 1920, 1080));
    EXPECT_TRUE(screens[0].frame.contains(screens[0].visibleFrame.standardized()) ||
                screens[0].visibleFrame == screens[0].frame);
    EXPECT_DOUBLE_EQ(screens[0].backingScaleFactor, 1.0);
    EXPECT_EQ(screens[0].nativeGeometry, QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(screens[0].displayID.has_value());
    EXPECT_EQ(screens[0].qscreen(), QGuiApplication::primaryScreen());

    // The pointer on pixel (100, 200) from the top-left is that pixel's centre counted from the bottom.
    xcb_warp_pointer(other, XCB_WINDOW_NONE, platform::x11::root(other), 0, 0, 0, 0, 100, 200);
    settle();
    // x is 100 + 0.5; y is counted from the bottom, 1080 - 200 - 0.5 = 879.5.
    EXPECT_EQ(platform::screenSource().mouseLocation(), (Point{100.5, 879.5}));
    EXPECT_EQ(platform::screenSource().withMouse()->displayID, screens[0].displayID);
}

TEST_F(CAPTURE_SUITE, ScreenPermissionIsGrantedOnX11)
{
    // X11 has no per-application permission for reading the screen, so there is nothing to ask the
    // user for and both must be true.
    EXPECT_TRUE(ScreenPermission::granted());
    EXPECT_TRUE(ScreenPermission::request());
}

} // namespace

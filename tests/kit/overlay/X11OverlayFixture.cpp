/*
 * Runs the overlay in the test process and observes it through a second X connection, `other`,
 * which stands in for another program. Setting up builds the capture service and the controller;
 * starting an overlay takes stills, hands them to the controller and collects what it reports in
 * `results`, which tests then consume one at a time. The probes for pixels, mapped windows and
 * free keys ask the server through `other`, so they see the server's state and not Qt's.
 */
#include "X11OverlayFixture.h"

#include "Await.h"
#include "TestEnv.h"
#include "Wait.h"
#include "X11TestWindow.h"

#include "X11Connection.h"
#include "capture/WindowList.h"

#include <QDir>
#include <QTest>

#include <xcb/xcb_keysyms.h>

namespace lumenframe::test {

using platform::x11::Reply;

void X11OverlayFixture::SetUp()
{
    if (!platform::x11::connection()) GTEST_SKIP() << "needs an X11 display";
    platform::screenCapturer();
    other = xcb_connect(nullptr, nullptr);
    // xcb_connect gives a non-null connection even on failure, so only this check tells; TearDown
    // still disconnects it.
    ASSERT_FALSE(xcb_connection_has_error(other));
    capture = std::make_unique<CaptureService>();
    controller = std::make_unique<OverlayController>();
}

void X11OverlayFixture::useSplitDisplays()
{
    // Replaces the controller, so call it before beginOverlay.
    controller.reset();
    splitScreens = std::make_unique<SplitScreenSource>();
    splitCapturer = std::make_unique<SplitScreenCapturer>(*splitScreens);
    capture = std::make_unique<CaptureService>(*splitScreens, *splitCapturer);
    controller = std::make_unique<OverlayController>(*splitScreens);
}

void X11OverlayFixture::TearDown()
{
    // Users go before what they refer to: the split capturer holds a reference to the split
    // source. After a skipped SetUp all of these are null.
    controller.reset();
    capture.reset();
    splitCapturer.reset();
    splitScreens.reset();
    if (other) xcb_disconnect(other);
    other = nullptr;
}

std::unique_ptr<X11TestWindow> X11OverlayFixture::showWindow(const QRect &geometry, const QByteArray &cls, int seed)
{
    auto w = std::make_unique<X11TestWindow>(other, geometry, cls, seed);
    // A failure here doesn't stop the test, and the window is still returned.
    EXPECT_TRUE(w->waitUntilShown(windowManagerRunning(other))) << cls.constData();
    w->raise();
    settle();
    return w;
}

void X11OverlayFixture::beginOverlay(OverlayMode mode)
{
    // The stills and the window list are taken before the overlay opens, so it appears in neither.
    shots = await(capture->captureAllDisplays());
    const QList<WindowList::Info> windows = WindowList::onScreen();
    controller->begin(shots, windows, mode, [this](const OverlayResult &r) { results.append(r); });
    ASSERT_TRUE(controller->isActive());
    // Waits for at least one mapped overlay per still, so two with split displays.
    ASSERT_TRUE(waitUntil([&] { return mappedOverlays(QSize(1, 1)) >= shots.size(); }, 3000));
    settle();
}

std::optional<OverlayResult> X11OverlayFixture::awaitResult(int timeoutMs)
{
    if (!waitUntil([&] { return !results.isEmpty(); }, timeoutMs)) return std::nullopt;
    // Taking the result out lets a test detect a second report by checking that `results` is
    // empty.
    return results.takeFirst();
}

void X11OverlayFixture::settle(int ms)
{
    xcb_flush(other);
    // The server handles a connection's requests in order, so this reply means all earlier ones
    // were processed.
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    QTest::qWait(ms);
    if (xcb_connection_t *c = platform::x11::connection())
        Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QImage X11OverlayFixture::screenshot()
{
    xcb_screen_t *s = platform::x11::screen(other);
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        other,
        xcb_get_image(other, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
        nullptr));
    if (!reply) return {};
    const QImage view(xcb_get_image_data(reply.get()), s->width_in_pixels, s->height_in_pixels, QImage::Format_RGB32);
    // `view` only borrows the reply's memory, which is freed on return, hence the deep copy.
    return view.copy();
}

QImage X11OverlayFixture::screenshotWhen(const std::function<bool(const QImage &)> &shows, int timeoutMs)
{
    QImage shown;
    waitUntil(
        [&] {
            // Both clients' requests so far are handled when the screen is read.
            settle(20);
            shown = screenshot();
            return shows(shown);
        },
        timeoutMs, 1);
    return shown;
}

void X11OverlayFixture::save(const QImage &image, const QString &name)
{
    QDir().mkpath(outputDir());
    EXPECT_TRUE(image.save(outputDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

int X11OverlayFixture::mappedOverlays(QSize size)
{
    xcb_screen_t *s = platform::x11::screen(other);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(other, xcb_query_tree(other, s->root), nullptr));
    if (!tree) return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    int found = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(other, xcb_get_window_attributes(other, children[i]), nullptr));
        Reply<xcb_get_geometry_reply_t> geom(
            xcb_get_geometry_reply(other, xcb_get_geometry(other, children[i]), nullptr));
        // A window can vanish after the tree was read; its replies are then null.
        if (!attrs || !geom) continue;
        if (attrs->map_state != XCB_MAP_STATE_VIEWABLE || !attrs->override_redirect) continue;
        // With split displays, 960x1080 overlays don't count towards the default 1920x1080.
        if (geom->width >= size.width() && geom->height >= size.height()) ++found;
    }
    return found;
}

bool X11OverlayFixture::keyFree(quint32 keysym)
{
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    xcb_key_symbols_free(symbols);
    if (!codes) return false;
    const xcb_window_t root = platform::x11::screen(other)->root;
    // The grab fails if another client holds the key. One held by `other` itself still counts as
    // free, and the ungrab below drops it.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        other, xcb_grab_key_checked(other, 0, root, 0, codes.get()[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    xcb_ungrab_key(other, codes.get()[0], root, 0);
    xcb_flush(other);
    return !error;
}

} // namespace lumenframe::test

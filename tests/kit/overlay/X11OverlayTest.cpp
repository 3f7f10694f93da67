// The selection overlay on a real X server, driven as a user drives it: xdotool moves the pointer,
// drags, holds Shift and Space, presses Escape; another client looks at the screen.
#include "X11OverlayFixture.h"

#include "Wait.h"
#include "X11TestWindow.h"
#include "Xdotool.h"

#include "Await.h"
#include "X11Connection.h"
#include "capture/OverlayPaint.h"
#include "capture/OverlayWindow.h"
#include "capture/SelectionOverlayView.h"
#include "capture/WindowList.h"
#include "keys/HotkeyCenter.h"
#include "keys/KeyTrap.h"

#include "../../core/GeometryPrinters.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <xcb/xcb_keysyms.h>

using namespace lumenframe;
using test::X11TestWindow;
using test::xdotool;

namespace {

constexpr quint32 escapeKeysym = 0xff1b;
constexpr quint32 spaceKeysym = 0x20;

// Void, the veil's colour.
constexpr int voidRGB[3] = {0x05, 0x0A, 0x10};

class OverlayOnX11 : public test::X11OverlayFixture {
protected:
    void drag(QPoint from, QPoint to)
    {
        xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
        xdotool({"mousedown", "1"});
        xdotool({"mousemove", QString::number(to.x()), QString::number(to.y())});
        settle(50);
        xdotool({"mouseup", "1"});
    }

    static int channel(QRgb c, int i) { return i == 0 ? qRed(c) : i == 1 ? qGreen(c) : qBlue(c); }

    // The veil over a still pixel: still x 0.42 + void x 0.58, within rounding.
    static void expectVeiled(QRgb shown, QRgb still)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(channel(shown, i), channel(still, i) * 0.42 + voidRGB[i] * 0.58, 2.0) << "channel " << i;
    }
    static bool isVeiled(QRgb shown, QRgb still)
    {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(channel(shown, i) - (channel(still, i) * 0.42 + voidRGB[i] * 0.58)) > 2.0) return false;
        }
        return true;
    }

    static bool isCyan(QRgb c) { return qRed(c) == 0x2F && qGreen(c) == 0xD2 && qBlue(c) == 0xF7; }
    // A pixel of the left side of the loupe's cyan outline round its centre cell, with the loupe right of
    // and below the pointer at `p`.
    static QPoint loupeCellOutline(QPoint p) { return p + QPoint(26 + 56 - 1, 26 + 56 + 4); }
};

TEST_F(OverlayOnX11, AreaHotKeyMapsAFullScreenOverlayAboveEveryWindow)
{
    auto window = showWindow(QRect(100, 100, 600, 400), "LumenframeTestPattern", 2);
    // The application's road: the hot key, stills of every display, the window list, the overlay.
    HotkeyCenter hotkeys;
    hotkeys.onTrigger = [&](HotkeyAction action) {
        if (action != HotkeyAction::captureArea || controller->isActive()) return;
        shots = test::await(capture->captureAllDisplays());
        controller->begin(shots, WindowList::onScreen(), OverlayMode::area,
                          [this](const OverlayResult &r) { results.append(r); });
    };
    ASSERT_TRUE(hotkeys.registerHotkeys(defaultHotkeyMap()).isEmpty());
    xdotool({"mousemove", "1500", "900"});
    xdotool({"key", "ctrl+alt+4"});
    ASSERT_TRUE(test::waitUntil([&] { return mappedOverlays() == 1; }));
    // Override-redirect, the whole screen, and the last window in the stacking order.
    xcb_screen_t *s = platform::x11::screen(other);
    platform::x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(other, xcb_query_tree(other, s->root), nullptr));
    ASSERT_TRUE(tree);
    const xcb_window_t top = xcb_query_tree_children(tree.get())[xcb_query_tree_children_length(tree.get()) - 1];
    EXPECT_EQ(top, xcb_window_t(controller->overlayWindows().first()->winId()));
    const QImage shown = screenshotWhen(
        [](const QImage &s) { return isVeiled(s.pixel(400, 300), X11TestWindow::pattern(300, 200, 2)); });
    save(shown, QStringLiteral("overlay-hot-key"));
    expectVeiled(shown.pixel(400, 300), X11TestWindow::pattern(300, 200, 2));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(awaitResult());
    EXPECT_EQ(mappedOverlays(QSize(1, 1)), 0);
}

TEST_F(OverlayOnX11, FirstFrameIsOnScreenTheMomentTheWindowMaps)
{
    auto window = showWindow(QRect(0, 0, 1920, 1080), "LumenframeTestBackdrop", 9);
    xdotool({"mousemove", "500", "500"});
    settle();
    shots = test::await(capture->captureAllDisplays());
    controller->begin(shots, {}, OverlayMode::area, [this](const OverlayResult &r) { results.append(r); });
    // No event has been handled since the window mapped, so none of its own paints has run: the
    // screen shows what the server held for it, which must be the still under the veil, whole.
    const QImage atMap = screenshot();
    save(atMap, QStringLiteral("overlay-first-frame-at-map"));
    QImage veiled = shots.first().image.convertToFormat(QImage::Format_RGB32);
    {
        QPainter p(&veiled);
        p.fillRect(veiled.rect(), OverlayPaint::colour(Palette::void_, 0.58));
    }
    ASSERT_EQ(atMap.size(), veiled.size());
    int differing = 0;
    for (int y = 0; y < atMap.height(); ++y) {
        for (int x = 0; x < atMap.width(); ++x) {
            if ((atMap.pixel(x, y) & 0xffffff) != (veiled.pixel(x, y) & 0xffffff)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);

    // The paints that follow add the chrome over the same pixels: away from it nothing changes. How soon
    // they reach the screen is the machine's pace, so the screen is read again until the pointer's loupe
    // outlines its centre cell in cyan.
    const QPoint loupeCell(500 + 26 + 56 - 1, 500 + 26 + 56 + 4);
    QImage painted;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            settle(20);
            painted = screenshot();
            return isCyan(painted.pixel(loupeCell));
        },
        10000))
        << "the chrome never arrived";
    for (const QRect area : {QRect(1000, 100, 800, 300), QRect(100, 600, 300, 300), QRect(1200, 560, 600, 200)}) {
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if ((painted.pixel(x, y) & 0xffffff) != (atMap.pixel(x, y) & 0xffffff)) ++changed;
            }
        }
        EXPECT_EQ(changed, 0) << area.x() << "," << area.y();
    }
    controller->cancel();
}

TEST_F(OverlayOnX11, AreaDragCompletesWithThatRectangleInTheStillsPixels)
{
    auto window = showWindow(QRect(50, 60, 500, 400), "LumenframeTestPattern", 3);
    beginOverlay();
    EXPECT_EQ(mappedOverlays(), 1);
    drag({100, 100}, {300, 200});
    const auto result = awaitResult();
    ASSERT_TRUE(result);
    const OverlayResult::Area *area = result->asArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->pixelRect, Rect(100, 100, 200, 100));
    // The still holds the window's pattern there, with the overlay nowhere in it.
    const QRgb corner = area->shot.image.pixel(100, 100) | 0xff000000u;
    EXPECT_EQ(corner, X11TestWindow::pattern(100 - 50, 100 - 60, 3));
    EXPECT_EQ(mappedOverlays(), 0);
    EXPECT_FALSE(controller->isActive());
}

TEST_F(OverlayOnX11, ShiftMakesTheDragSquare)
{
    beginOverlay();
    xdotool({"keydown", "shift"});
    drag({100, 100}, {160, 120});
    xdotool({"keyup", "shift"});
    const auto result = awaitResult();
    ASSERT_TRUE(result && result->asArea());
    EXPECT_EQ(result->asArea()->pixelRect, Rect(100, 100, 60, 60));
}

TEST_F(OverlayOnX11, SpaceHeldDuringADragMovesTheSelection)
{
    beginOverlay();
    xdotool({"mousemove", "100", "100"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "200", "150"});
    const SelectionOverlayView *view = controller->overlayViews().first();
    ASSERT_TRUE(test::waitUntil([&] { return view->state().selection().has_value(); }));
    xdotool({"keydown", "space"});
    ASSERT_TRUE(test::waitUntil([&] { return view->state().isRepositioning(); }));
    const Rect before = view->state().selection()->integral();
    xdotool({"mousemove", "250", "170"});
    ASSERT_TRUE(test::waitUntil([&] { return !(view->state().selection()->integral() == before); }))
        << "the selection did not follow the pointer";
    xdotool({"keyup", "space"});
    ASSERT_TRUE(test::waitUntil([&] { return !view->state().isRepositioning(); }));
    // Still in area mode: Space during a drag never switches.
    EXPECT_EQ(controller->overlayViews().first()->mode(), OverlayMode::area);
    xdotool({"mouseup", "1"});
    const auto result = awaitResult();
    ASSERT_TRUE(result && result->asArea());
    EXPECT_EQ(result->asArea()->pixelRect, Rect(150, 120, 100, 50));
}

TEST_F(OverlayOnX11, TwoPixelDragGivesNothingAndTheOverlayStays)
{
    beginOverlay();
    drag({100, 100}, {102, 250});
    settle(200);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(controller->isActive());
    EXPECT_EQ(mappedOverlays(), 1);
    xdotool({"key", "Escape"});
    const auto result = awaitResult();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isCancelled());
}

TEST_F(OverlayOnX11, EscapeCancelsGivesTheKeysBackAndTheNextOverlayOpens)
{
    beginOverlay();
    EXPECT_FALSE(keyFree(escapeKeysym));
    xdotool({"key", "Escape"});
    const auto result = awaitResult();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isCancelled());
    EXPECT_EQ(mappedOverlays(), 0);
    EXPECT_TRUE(keyFree(escapeKeysym));
    EXPECT_TRUE(keyFree(spaceKeysym));

    beginOverlay();
    EXPECT_EQ(mappedOverlays(), 1);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(awaitResult());
    EXPECT_TRUE(results.isEmpty());
}

TEST_F(OverlayOnX11, SpaceSwitchesToWindowModeAndAClickPicksTheFrontmostWindow)
{
    auto back = showWindow(QRect(200, 200, 400, 300), "LumenframeTestBack", 4);
    auto front = showWindow(QRect(400, 300, 400, 300), "LumenframeTestFront", 5);
    beginOverlay();
    xdotool({"key", "space"});
    ASSERT_TRUE(test::waitUntil([&] { return controller->overlayViews().first()->mode() == OverlayMode::window; }));
    EXPECT_EQ(controller->overlayViews().first()->cursor().shape(), Qt::PointingHandCursor);
    // Where the two overlap: the front one.
    xdotool({"mousemove", "450", "350"});
    xdotool({"click", "1"});
    const auto result = awaitResult();
    ASSERT_TRUE(result);
    const OverlayResult::Window *picked = result->asWindow();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, front->id());
    const QPoint at = front->rootPosition();
    EXPECT_EQ(picked->fallback.pixelRect, Rect(at.x(), at.y(), 400, 300));
}

TEST_F(OverlayOnX11, ClickOnTheDesktopInWindowModePicksNothing)
{
    beginOverlay(OverlayMode::window);
    xdotool({"mousemove", "1800", "1000"});
    xdotool({"click", "1"});
    settle(200);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(controller->isActive());
    controller->cancel();
    ASSERT_TRUE(awaitResult());
}

TEST_F(OverlayOnX11, HeldSpaceTogglesOnce)
{
    beginOverlay();
    xdotool({"keydown", "space"});
    ASSERT_TRUE(test::waitUntil([&] { return controller->overlayViews().first()->mode() == OverlayMode::window; }));
    // Held on for a second, as the key repeats.
    QTest::qWait(1000);
    xdotool({"keyup", "space"});
    settle(200);
    EXPECT_EQ(controller->overlayViews().first()->mode(), OverlayMode::window);
    controller->cancel();
}

TEST_F(OverlayOnX11, EscapeHeldByAnotherProgramStillCancelsAndSpaceActsOnce)
{
    // Another program holds plain Escape, so the trap cannot take it.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    platform::x11::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, escapeKeysym));
    xcb_key_symbols_free(symbols);
    ASSERT_TRUE(codes);
    const xcb_keycode_t escape = codes.get()[0];
    const xcb_window_t root = platform::x11::screen(other)->root;
    for (uint16_t lock : {0u, 0u + XCB_MOD_MASK_LOCK, 0u + XCB_MOD_MASK_2, 0u + (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        xcb_grab_key(other, 0, root, lock, escape, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    settle();

    beginOverlay();
    ASSERT_TRUE(controller->keyTrap());
    EXPECT_FALSE(controller->keyTrap()->holds(53));
    EXPECT_TRUE(controller->overlayKeys().contains(53));
    xdotool({"key", "space"});
    EXPECT_TRUE(test::waitUntil([&] { return controller->overlayViews().first()->mode() == OverlayMode::window; }));
    settle(200);
    EXPECT_EQ(controller->overlayViews().first()->mode(), OverlayMode::window) << "Space acted twice";
    xdotool({"key", "Escape"});
    const auto result = awaitResult();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isCancelled());
    settle(200);
    EXPECT_TRUE(results.isEmpty());
    // The keyboard is free again: the other program's Escape works as before.
    EXPECT_TRUE(keyFree(spaceKeysym));
    xcb_ungrab_key(other, escape, root, XCB_MOD_MASK_ANY);
    xcb_flush(other);
}

TEST_F(OverlayOnX11, HundredOpeningsWithEscapesAndDragsLeaveNothingBehind)
{
    for (int i = 0; i < 100; ++i) {
        beginOverlay();
        if (i % 2 == 0) {
            xdotool({"key", "Escape"});
        } else {
            drag({100 + i, 100}, {300 + i, 200});
        }
        const auto result = awaitResult();
        ASSERT_TRUE(result) << "opening " << i;
        EXPECT_EQ(result->isCancelled(), i % 2 == 0) << "opening " << i;
        ASSERT_FALSE(controller->isActive());
    }
    settle(200);
    EXPECT_EQ(mappedOverlays(QSize(1, 1)), 0);
    EXPECT_TRUE(keyFree(escapeKeysym));
    EXPECT_TRUE(keyFree(spaceKeysym));
    EXPECT_TRUE(results.isEmpty());
    // The next capture works.
    beginOverlay();
    drag({10, 10}, {60, 40});
    const auto result = awaitResult();
    ASSERT_TRUE(result && result->asArea());
    EXPECT_EQ(result->asArea()->pixelRect, Rect(10, 10, 50, 30));
}

TEST_F(OverlayOnX11, VeilLoupeAndCentreCellProbedOnScreen)
{
    auto window = showWindow(QRect(0, 0, 1920, 1080), "LumenframeTestBackdrop", 8);
    xdotool({"mousemove", "500", "500"});
    beginOverlay();
    const QImage still = shots.first().image;
    // The loupe: 26 right of and below the pointer; its centre cell shows the pointer's pixel, outlined
    // in cyan.
    const QPoint square(500 + 26, 500 + 26);
    const QPoint cell = square + QPoint{56, 56};
    const QImage shown = screenshotWhen([&](const QImage &s) {
        return isCyan(s.pixel(cell + QPoint{-1, 4})) && isCyan(s.pixel(cell + QPoint{8, 4}));
    });
    save(shown, QStringLiteral("overlay-area-pointer"));

    // The veil, away from every mark.
    for (const QPoint p : {QPoint{1200, 300}, QPoint{300, 900}, QPoint{1700, 700}})
        expectVeiled(shown.pixel(p), still.pixel(p));

    EXPECT_EQ(shown.pixel(cell + QPoint{4, 4}) | 0xff000000u, still.pixel(500, 500) | 0xff000000u);
    EXPECT_TRUE(isCyan(shown.pixel(cell + QPoint{-1, 4}))) << Qt::hex << shown.pixel(cell + QPoint{-1, 4});
    EXPECT_TRUE(isCyan(shown.pixel(cell + QPoint{8, 4})));
    // Nothing of the loupe left of the pointer.
    expectVeiled(shown.pixel(400, 600), still.pixel(400, 600));

    // Near the right edge it flips to the left of the pointer.
    xdotool({"mousemove", "1850", "500"});
    const QPoint leftSquare(1850 - 26 - 120, 526);
    const QImage flipped = screenshotWhen([&](const QImage &s) {
        return isCyan(s.pixel(leftSquare + QPoint{55, 60}));
    });
    EXPECT_TRUE(isCyan(flipped.pixel(leftSquare + QPoint{55, 60})));
    EXPECT_EQ(flipped.pixel(leftSquare + QPoint{60, 60}) | 0xff000000u, still.pixel(1850, 500) | 0xff000000u);

    // At the bottom-right corner it goes above the pointer too; cells past the still's edge stay empty.
    xdotool({"mousemove", "1919", "1079"});
    const QPoint cornerSquare(1919 - 146, 1079 - 26 - 146);
    const QImage corner = screenshotWhen([&](const QImage &s) {
        return isCyan(s.pixel(cornerSquare + QPoint{55, 60}));
    });
    save(corner, QStringLiteral("overlay-loupe-flipped"));
    EXPECT_TRUE(isCyan(corner.pixel(cornerSquare + QPoint{55, 60})));
    EXPECT_EQ(corner.pixel(cornerSquare + QPoint{60, 60}) | 0xff000000u, still.pixel(1919, 1079) | 0xff000000u);
    const QRgb beyond = corner.pixel(cornerSquare + QPoint{110, 110});
    EXPECT_EQ(beyond & 0xffffff, 0x050A10u) << Qt::hex << beyond;
    controller->cancel();
}

TEST_F(OverlayOnX11, ScreenshotsOfADragAndOfWindowMode)
{
    auto back = showWindow(QRect(200, 200, 700, 450), "LumenframeTestEditor", 4);
    auto front = showWindow(QRect(1000, 350, 600, 400), "LumenframeTestTerminal", 6);
    beginOverlay();
    xdotool({"mousemove", "300", "260"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "820", "560"});
    const QImage still = shots.first().image;
    const QImage dragging = screenshotWhen([&](const QImage &s) {
        return (s.pixel(500, 400) | 0xff000000u) == (still.pixel(500, 400) | 0xff000000u) &&
               isCyan(s.pixel(loupeCellOutline({820, 560})));
    });
    save(dragging, QStringLiteral("overlay-area-drag"));
    // Inside the selection the still shows as it is; outside, veiled.
    EXPECT_EQ(dragging.pixel(500, 400) | 0xff000000u, still.pixel(500, 400) | 0xff000000u);
    expectVeiled(dragging.pixel(1700, 200), still.pixel(1700, 200));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(awaitResult());

    beginOverlay(OverlayMode::window);
    xdotool({"mousemove", "1200", "500"});
    const auto tinted = [&](const QImage &s) {
        return std::abs(qRed(s.pixel(1300, 600)) - (qRed(still.pixel(1300, 600)) * 0.93 + 0x2F * 0.07)) <= 2;
    };
    const QImage picking = screenshotWhen(tinted);
    save(picking, QStringLiteral("overlay-window-mode"));
    // The hovered window is clear of the veil (under its light tint); the other one is veiled.
    expectVeiled(picking.pixel(400, 500), still.pixel(400, 500));
    const QRgb hovered = picking.pixel(1300, 600);
    EXPECT_NEAR(qRed(hovered), qRed(still.pixel(1300, 600)) * 0.93 + 0x2F * 0.07, 2);
    controller->cancel();
}

TEST_F(OverlayOnX11, RepaintingOnlyWhatMovedLeavesNoTrails)
{
    auto window = showWindow(QRect(0, 0, 1920, 1080), "LumenframeTestBackdrop", 5);
    // A pixel blended in another order by a clipped piece may differ in its last bit; a trail differs
    // by the veil or a line.
    auto alike = [](QRgb a, QRgb b) {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(channel(a, i) - channel(b, i)) > 2) return false;
        }
        return true;
    };
    // The screen after the pointer's way through `points` (dragging from the first when `drag`) against
    // the same view repainted whole.
    auto expectNoTrails = [&](std::initializer_list<QPoint> points, bool drag, const QString &name) {
        beginOverlay();
        bool first = true;
        for (const QPoint p : points) {
            xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
            if (first && drag) xdotool({"mousedown", "1"});
            first = false;
            settle(30);
        }
        // Once the loupe is drawn where the pointer stopped, the last move is on screen.
        const QImage moved =
            screenshotWhen([&](const QImage &s) { return isCyan(s.pixel(loupeCellOutline(*(points.end() - 1)))); });
        save(moved, name);
        SelectionOverlayView *view = controller->overlayWindows().first()->overlay();
        ASSERT_TRUE(view);
        view->repaint();
        settle();
        const QImage whole = screenshot();
        ASSERT_EQ(moved.size(), whole.size());
        int differing = 0;
        QRect within;
        for (int y = 0; y < moved.height(); ++y) {
            for (int x = 0; x < moved.width(); ++x) {
                if (alike(moved.pixel(x, y), whole.pixel(x, y))) continue;
                ++differing;
                within |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_EQ(differing, 0) << name.toStdString() << ": pixels left behind within " << within.x() << ","
                                << within.y() << " " << within.width() << "x" << within.height();
        xdotool(drag ? QStringList{"mouseup", "1"} : QStringList{"key", "Escape"});
        ASSERT_TRUE(awaitResult());
    };
    // Moves with long jumps, over the loupe's flip near the corner.
    expectNoTrails({QPoint(300, 300), QPoint(310, 305), QPoint(900, 700), QPoint(1850, 1050), QPoint(400, 300)}, false,
                   QStringLiteral("overlay-after-moves"));
    // A drag that shrinks and grows.
    expectNoTrails(
        {QPoint(400, 300), QPoint(1200, 800), QPoint(700, 500), QPoint(420, 320), QPoint(1500, 900), QPoint(900, 600)},
        true, QStringLiteral("overlay-after-drag"));
    // A selection down to the screen's bottom carries its size chip inside, at its bottom right corner;
    // shrunk from the top left, its old thirds and the old chip's wider plate lie inside the new hole.
    expectNoTrails({QPoint(1600, 1075), QPoint(300, 200), QPoint(800, 600)}, true,
                   QStringLiteral("overlay-after-shrinking-drag"));
}

TEST_F(OverlayOnX11, OverlayTakesInputWhileAModalAlertIsOpen)
{
    // An alert from an earlier failure is still open when the hot key comes.
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Capture failed"), QStringLiteral("Earlier failure"));
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
    useSplitDisplays();
    beginOverlay();
    drag({1000, 100}, {1100, 200});
    const auto result = awaitResult();
    ASSERT_TRUE(result && result->asArea());
    EXPECT_EQ(result->asArea()->pixelRect, Rect(40, 100, 100, 100));
    EXPECT_EQ(mappedOverlays(QSize(1, 1)), 0);
    // The alert is as it was, and answers again.
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &alert);
}

TEST_F(OverlayOnX11, TwoDisplaysEachGetAnOverlayAndThePointerIsFollowedAcrossThem)
{
    auto window = showWindow(QRect(0, 0, 1920, 1080), "LumenframeTestBackdrop", 9);
    useSplitDisplays();
    xdotool({"mousemove", "1400", "500"});
    beginOverlay();
    ASSERT_EQ(shots.size(), 2);
    EXPECT_EQ(mappedOverlays(QSize(960, 1080)), 2);
    const QList<SelectionOverlayView *> views = controller->overlayViews();
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(views[1]->state().displayLabel(), QStringLiteral("DISPLAY 2"));
    EXPECT_FALSE(views[0]->state().cursor());
    EXPECT_TRUE(views[1]->state().cursor());

    xdotool({"mousemove", "300", "500"});
    ASSERT_TRUE(test::waitUntil([&] { return views[0]->state().cursor().has_value(); }));
    EXPECT_FALSE(views[1]->state().cursor());
    const QImage shown = screenshotWhen([](const QImage &s) { return isCyan(s.pixel(300 + 26 + 55, 500 + 26 + 60)); });
    save(shown, QStringLiteral("overlay-two-displays"));
    // The loupe only on the left display; the right one only veiled there.
    EXPECT_TRUE(isCyan(shown.pixel(300 + 26 + 55, 500 + 26 + 60)));
    expectVeiled(shown.pixel(960 + 300 + 26 + 60, 500 + 26 + 60), window->pattern(960 + 300 + 26 + 60, 526 + 60, 9));

    // A drag on the right display is in its still's pixels.
    drag({1000, 100}, {1100, 200});
    auto result = awaitResult();
    ASSERT_TRUE(result && result->asArea());
    EXPECT_EQ(result->asArea()->shot.index, 2);
    EXPECT_EQ(result->asArea()->pixelRect, Rect(40, 100, 100, 100));

    // A drag that crosses onto the next display stops at the edge of its own.
    beginOverlay();
    drag({800, 300}, {1200, 400});
    result = awaitResult();
    ASSERT_TRUE(result && result->asArea());
    EXPECT_EQ(result->asArea()->shot.index, 1);
    EXPECT_EQ(result->asArea()->pixelRect, Rect(800, 300, 160, 100));
}

} // namespace

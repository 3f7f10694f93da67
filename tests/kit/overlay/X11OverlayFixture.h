#pragma once

// What the overlay tests on a real X server share: another client's connection (for windows of another
// program, screenshots of the root as the user sees it, and key grabs), input through xdotool, and the
// overlay controller started with stills from the capture service, as the application starts it.

#include "SplitScreens.h"
#include "capture/CaptureService.h"
#include "capture/OverlayController.h"

#include <QImage>
#include <QList>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumenframe::test {

class X11TestWindow;

class X11OverlayFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window of another program with a known pattern.
    std::unique_ptr<X11TestWindow> showWindow(const QRect &geometry, const QByteArray &cls, int seed);
    // From now on the screen is two displays, its left and right halves.
    void useSplitDisplays();
    // Stills of every display and the window list, then the overlay, as the area hot key starts it.
    void beginOverlay(OverlayMode mode = OverlayMode::area);
    // Waits for the overlay's result; none on time-out.
    std::optional<OverlayResult> awaitResult(int timeoutMs = 3000);
    // Lets both connections' requests reach the server and Qt handle its events and paint.
    void settle(int ms = 120);
    // The root window as it is on screen now (read by the other client).
    QImage screenshot();
    // The screen read again and again until `shows` holds for it (what a test checks is drawn: how soon a
    // paint gets there is the machine's pace), or `timeoutMs` passes; the last one read.
    QImage screenshotWhen(const std::function<bool(const QImage &)> &shows, int timeoutMs = 10000);
    // Saves `image` as build/test-output/<name>.png.
    static void save(const QImage &image, const QString &name);
    // Mapped override-redirect children of the root that cover at least `size`.
    int mappedOverlays(QSize size = QSize(1920, 1080));
    // Whether another program could take plain `keysym` on the root now (the overlay gave it back).
    bool keyFree(quint32 keysym);

    xcb_connection_t *other = nullptr;
    std::unique_ptr<SplitScreenSource> splitScreens;
    std::unique_ptr<SplitScreenCapturer> splitCapturer;
    std::unique_ptr<CaptureService> capture;
    std::unique_ptr<OverlayController> controller;
    QList<DisplayShot> shots;
    QList<OverlayResult> results;
};

} // namespace lumenframe::test

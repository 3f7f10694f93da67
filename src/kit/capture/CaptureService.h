#pragma once

#include "CaptureError.h"
#include "DisplayShot.h"
#include "Geometry.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>

namespace lumenframe {

namespace platform {
class ScreenCapturer;
class ScreenSource;
} // namespace platform

// Stills of the screen: the display under the pointer, every display, one window. Every still leaves
// out all windows of this application. Runs on the main thread; failures are thrown as CaptureError
// or platform::CaptureFailure.
class CaptureService {
public:
    struct WindowCapture {
        QImage image;
        double pointScale = 1;
    };

    // The running platform's screens and capturer.
    CaptureService();
    // Others, for tests; both must outlive the service.
    CaptureService(platform::ScreenSource &screens, platform::ScreenCapturer &capturer);

    QCoro::Task<DisplayShot> captureScreenUnderMouse();
    // One still per screen in screen-list order; a screen without a matching display is skipped and
    // leaves a gap in the numbering.
    QCoro::Task<QList<DisplayShot>> captureAllDisplays();
    QCoro::Task<WindowCapture> captureWindow(quint32 id);

    // The pixel size of a still of `points` at `scale` pixels per point, each side rounded to the
    // nearest whole pixel, halves away from zero.
    static Size stillSize(Size points, double scale);

private:
    platform::ScreenSource *m_screens;
    platform::ScreenCapturer *m_capturer;
};

} // namespace lumenframe

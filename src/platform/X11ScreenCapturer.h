#pragma once

#include "OwnWindowEraser.h"
#include "ScreenCapturer.h"
#include "ShmImageReader.h"

#include <xcb/xcb.h>

#include <memory>

namespace lumenframe::platform {

// Stills and the window list on Qt's own xcb connection.
//
// Our own windows are left out of stills by an OwnWindowEraser, which also keeps the root's children
// redirected so that a single window can be read whole.
class X11ScreenCapturer : public ScreenCapturer {
public:
    X11ScreenCapturer();
    ~X11ScreenCapturer() override;

    QList<CaptureDisplay> displays() override;
    QImage captureDisplay(const CaptureDisplay &display) override;
    std::optional<WindowImage> captureWindow(quint32 id) override;
    QList<WindowEntry> windows() override;
    bool accessGranted() override;

    // The root's region as a still with our windows left out; a null image when it cannot be read.
    QImage captureRootRect(const QRect &rect);

private:
    xcb_connection_t *connection();

    xcb_connection_t *c = nullptr;
    std::unique_ptr<ShmImageReader> reader;
    std::unique_ptr<OwnWindowEraser> eraser;
};

} // namespace lumenframe::platform

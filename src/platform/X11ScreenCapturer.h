#pragma once

#include "ScreenCapturer.h"
#include "ShmImageReader.h"

#include <xcb/xcb.h>

#include <memory>

namespace lumenframe::platform {

// Stills and the window list on Qt's own xcb connection.
//
// X11 has no filter that leaves one client's windows out of a capture. So that they can be left out
// all the same, the root's children are redirected (automatic Composite redirection, which any number
// of clients may ask for and which changes nothing on screen): every window then keeps its whole
// content off screen, and the parts of a still under our own windows are repainted from the windows
// beneath them. Without Composite those parts are left black.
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
    bool composite = false;
};

} // namespace lumenframe::platform

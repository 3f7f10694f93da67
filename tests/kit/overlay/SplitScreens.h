#pragma once

// The test display has one screen. These split it into two displays side by side, left and right
// halves, for the screen list, the pointer and the stills, so that the overlay's multi-display paths run
// on a real X server.

#include "ScreenCapturer.h"
#include "Screens.h"

namespace lumenframe::test {

class SplitScreenSource : public platform::ScreenSource {
public:
    // Over the platform's own source (taken now).
    SplitScreenSource();

    using ScreenSource::mainScreen;
    using ScreenSource::mouseLocation;

    QList<platform::Screen> screens() const override;
    std::optional<platform::Screen> mainScreen(const QList<platform::Screen> &screens) const override;
    Point mouseLocation(const QList<platform::Screen> &screens) const override;

private:
    platform::ScreenSource &real;
};

class SplitScreenCapturer : public platform::ScreenCapturer {
public:
    explicit SplitScreenCapturer(const SplitScreenSource &screens);

    QList<platform::CaptureDisplay> displays() override;
    QImage captureDisplay(const platform::CaptureDisplay &display) override;
    std::optional<platform::WindowImage> captureWindow(quint32 id) override;
    QList<platform::WindowEntry> windows() override;
    bool accessGranted() override;

private:
    const SplitScreenSource &screens;
    platform::ScreenCapturer &real;
};

} // namespace lumenframe::test

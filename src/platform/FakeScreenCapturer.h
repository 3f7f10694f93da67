#pragma once

#include "ScreenCapturer.h"

#include <QHash>

namespace lumenframe::platform {

// A capturer set by hand, for tests of the logic above the platform.
class FakeScreenCapturer : public ScreenCapturer {
public:
    QList<CaptureDisplay> displayList;
    // The still of each display id; a display without one gets a grey image of its native size.
    QHash<quint32, QImage> stills;
    QHash<quint32, WindowImage> windowImages;
    QList<WindowEntry> entries;
    bool granted = true;
    // When set, displays() throws this failure.
    std::optional<QString> displaysFailure;
    // When set, captureDisplay() throws this failure.
    std::optional<QString> stillFailure;
    int stillsTaken = 0;

    QList<CaptureDisplay> displays() override;
    QImage captureDisplay(const CaptureDisplay &display) override;
    std::optional<WindowImage> captureWindow(quint32 id) override;
    QList<WindowEntry> windows() override { return entries; }
    bool accessGranted() override { return granted; }
};

} // namespace lumenframe::platform

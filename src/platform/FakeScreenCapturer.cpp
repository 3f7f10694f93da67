/*
 * Answers capture calls from the fields a test fills in; a preset failure is thrown before any
 * image is looked up.
 */
#include "FakeScreenCapturer.h"

namespace lumenframe::platform {

QList<CaptureDisplay> FakeScreenCapturer::displays()
{
    if (displaysFailure) throw CaptureFailure(*displaysFailure);
    return displayList;
}

QImage FakeScreenCapturer::captureDisplay(const CaptureDisplay &display)
{
    if (stillFailure) throw CaptureFailure(*stillFailure);
    // Counted only past the failure check, so a call that throws leaves the number unchanged.
    ++stillsTaken;
    if (auto it = stills.constFind(display.displayID); it != stills.constEnd()) return *it;
    QImage image(display.nativeGeometry.size(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

std::optional<WindowImage> FakeScreenCapturer::captureWindow(quint32 id)
{
    if (auto it = windowImages.constFind(id); it != windowImages.constEnd()) return *it;
    return std::nullopt;
}

} // namespace lumenframe::platform

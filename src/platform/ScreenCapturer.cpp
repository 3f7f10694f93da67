/*
 * Hands callers one shared capturer: the installed one if set, else an X11 default.
 */
#include "ScreenCapturer.h"

#include "X11ScreenCapturer.h"

namespace lumenframe::platform {

namespace {
ScreenCapturer *installedCapturer = nullptr;
}

CaptureFailure::CaptureFailure(const QString &description) : std::runtime_error(description.toStdString()) {}

QString CaptureFailure::description() const { return QString::fromStdString(what()); }

ScreenCapturer &screenCapturer()
{
    if (installedCapturer) return *installedCapturer;
    // Constructed on the first call that finds none installed, then reused.
    static X11ScreenCapturer x11;
    return x11;
}

// The object must stay alive until replaced, since screenCapturer() dereferences this pointer.
void setScreenCapturer(ScreenCapturer *capturer) { installedCapturer = capturer; }

} // namespace lumenframe::platform

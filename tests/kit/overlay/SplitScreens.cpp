/*
 * Presents the platform's first real screen as two side-by-side displays, so that code for several
 * displays can run on one. The source computes the halves afresh on each call, and the capturer
 * lists those same halves by id and native rectangle, then leaves the capturing itself to the real
 * platform capturer.
 */
#include "SplitScreens.h"

namespace lumenframe::test {

SplitScreenSource::SplitScreenSource() : real(platform::screenSource()) {}

QList<platform::Screen> SplitScreenSource::screens() const
{
    const QList<platform::Screen> all = real.screens();
    if (all.isEmpty()) return {};
    const platform::Screen &whole = all.first();
    const QRect native = whole.nativeGeometry;
    const double scale = whole.backingScaleFactor > 0 ? whole.backingScaleFactor : 1;
    const int half = native.width() / 2;
    QList<platform::Screen> split;
    for (int i = 0; i < 2; ++i) {
        platform::Screen s;
        s.name = i == 0 ? QStringLiteral("Split-Left") : QStringLiteral("Split-Right");
        s.nativeGeometry = QRect(native.x() + i * half, native.y(), half, native.height());
        // Native geometry is in pixels and the frame in points, hence the division. A 1920 pixel
        // wide screen at scale 2 gives halves of 960 pixels, with frames 480 points wide.
        s.frame = Rect(whole.frame.minX() + i * half / scale, whole.frame.minY(), half / scale, whole.frame.height());
        s.visibleFrame = s.frame;
        s.backingScaleFactor = scale;
        // Made-up ids, 9001 and 9002. Each half needs one, because displays() dereferences it.
        s.displayID = 9001 + i;
        split.append(s);
    }
    return split;
}

std::optional<platform::Screen> SplitScreenSource::mainScreen(const QList<platform::Screen> &screens) const
{
    if (screens.isEmpty()) return std::nullopt;
    return screens.first();
}

Point SplitScreenSource::mouseLocation(const QList<platform::Screen> &screens) const
{
    return real.mouseLocation(screens);
}

SplitScreenCapturer::SplitScreenCapturer(const SplitScreenSource &screens)
    : screens(screens), real(platform::screenCapturer())
{
}

QList<platform::CaptureDisplay> SplitScreenCapturer::displays()
{
    QList<platform::CaptureDisplay> result;
    for (const platform::Screen &s : screens.screens())
        result.append({*s.displayID, s.nativeGeometry});
    return result;
}

QImage SplitScreenCapturer::captureDisplay(const platform::CaptureDisplay &display)
{
    return real.captureDisplay(display);
}

std::optional<platform::WindowImage> SplitScreenCapturer::captureWindow(quint32 id) { return real.captureWindow(id); }

QList<platform::WindowEntry> SplitScreenCapturer::windows() { return real.windows(); }

bool SplitScreenCapturer::accessGranted() { return real.accessGranted(); }

} // namespace lumenframe::test

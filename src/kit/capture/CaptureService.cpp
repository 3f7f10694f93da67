/*
 * Turns what the platform reports about screens, displays and windows into stills. Each capture
 * first lists the displays through one helper, so missing access surfaces as a permission error
 * before any pixels are read; the two display captures then match screens to capturable displays
 * by display ID. The coroutines await nothing, so the reading is done on the calling thread, and a
 * failure reaches the caller when it awaits the task.
 */
#include "CaptureService.h"

#include "ScreenCapturer.h"
#include "ScreenPermission.h"
#include "Screens.h"

#include <cmath>

namespace lumenframe {

namespace {

// The displays the server can capture now. A refusal is the missing permission only when access is
// in fact missing; otherwise the platform's own failure is what the user needs to read.
QList<platform::CaptureDisplay> shareableDisplays(platform::ScreenCapturer &capturer)
{
    try {
        return capturer.displays();
    } catch (const platform::CaptureFailure &) {
        // The bare rethrow keeps the platform's exception and its message intact.
        if (capturer.accessGranted()) throw;
        throw CaptureError(CaptureError::permissionDenied);
    }
}

// The result points into `displays`, so the list must outlive it; null when no display has that
// ID.
const platform::CaptureDisplay *findDisplay(const QList<platform::CaptureDisplay> &displays, quint32 id)
{
    for (const platform::CaptureDisplay &d : displays) {
        if (d.displayID == id) return &d;
    }
    return nullptr;
}

// A still at the display's full pixel size (X11 reports it exactly; no rounding from points is needed).
// An empty answer is a failure, not an empty picture.
QImage still(platform::ScreenCapturer &capturer, const platform::CaptureDisplay &display)
{
    QImage image = capturer.captureDisplay(display);
    if (image.isNull()) throw platform::CaptureFailure(QStringLiteral("The screen could not be read."));
    return image;
}

} // namespace

CaptureService::CaptureService() : CaptureService(platform::screenSource(), platform::screenCapturer()) {}

// Both collaborators are kept as plain pointers and not owned, so they must outlive the service.
CaptureService::CaptureService(platform::ScreenSource &screens, platform::ScreenCapturer &capturer)
    : m_screens(&screens), m_capturer(&capturer)
{
}

// Halves round away from zero: 1366 points at scale 1.25 give 1707.5, hence 1708 pixels.
Size CaptureService::stillSize(Size points, double scale)
{
    return {std::round(points.width * scale), std::round(points.height * scale)};
}

QCoro::Task<DisplayShot> CaptureService::captureScreenUnderMouse()
{
    const QList<platform::CaptureDisplay> displays = shareableDisplays(*m_capturer);
    const QList<platform::Screen> screens = m_screens->screens();
    const std::optional<platform::Screen> screen = m_screens->withMouse(screens);
    if (!screen || !screen->displayID) throw CaptureError(CaptureError::noDisplays);
    const platform::CaptureDisplay *display = findDisplay(displays, *screen->displayID);
    if (!display) throw CaptureError(CaptureError::noDisplays);
    QImage image = still(*m_capturer, *display);
    const std::optional<qsizetype> place = platform::indexOf(screens, *screen);
    // The number is the screen's one-based place in the list, or 1 when it is not found there.
    co_return DisplayShot{*screen, *screen->displayID, image, place ? int(*place) + 1 : 1};
}

QCoro::Task<QList<DisplayShot>> CaptureService::captureAllDisplays()
{
    const QList<platform::CaptureDisplay> displays = shareableDisplays(*m_capturer);
    const QList<platform::Screen> screens = m_screens->screens();
    QList<DisplayShot> shots;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const platform::Screen &screen = screens[i];
        if (!screen.displayID) continue;
        const platform::CaptureDisplay *display = findDisplay(displays, *screen.displayID);
        if (!display) continue;
        // Skipped screens still count: if the second of three cannot be captured, the shots are
        // numbered 1 and 3. A still that fails here ends the whole capture, dropping the shots
        // already taken.
        shots.append(DisplayShot{screen, *screen.displayID, still(*m_capturer, *display), int(i) + 1});
    }
    if (shots.isEmpty()) throw CaptureError(CaptureError::noDisplays);
    co_return shots;
}

QCoro::Task<CaptureService::WindowCapture> CaptureService::captureWindow(quint32 id)
{
    // Called only for its exception; the list itself is not needed for a window.
    shareableDisplays(*m_capturer);
    const std::optional<platform::WindowImage> window = m_capturer->captureWindow(id);
    if (!window) throw CaptureError(CaptureError::windowGone);
    if (window->image.isNull()) throw platform::CaptureFailure(QStringLiteral("The window could not be read."));
    co_return WindowCapture{window->image, window->pointScale};
}

} // namespace lumenframe

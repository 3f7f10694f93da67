#pragma once

// Stills of displays and windows, and the window server's list of windows.

#include "Geometry.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lumenframe::platform {

// A display the server can capture now: its id (the same number as Screen::displayID) and its area of
// the root window in device pixels.
struct CaptureDisplay {
    quint32 displayID = 0;
    QRect nativeGeometry;
    friend bool operator==(const CaptureDisplay &, const CaptureDisplay &) = default;
};

// One window as the window server describes it. Each field is absent when the server gives none, so
// that the rules deciding what may be picked stay in portable code.
struct WindowEntry {
    // 0 for ordinary application windows (normal, dialog and utility windows); docks, desktops,
    // menus and the like have other layers.
    std::optional<int> layer;
    std::optional<qint64> ownerPID;
    // 0 (transparent) to 1 (opaque).
    std::optional<double> alpha;
    std::optional<quint32> number;
    // Display space: points, origin at the top-left corner of the primary display, y downwards;
    // decorations included.
    std::optional<Rect> bounds;
    std::optional<QString> ownerName;
};

struct WindowImage {
    QImage image;
    double pointScale = 1;
};

// A failure of the platform's own, with the text the user sees.
class CaptureFailure : public std::runtime_error {
public:
    explicit CaptureFailure(const QString &description);
    QString description() const;
};

class ScreenCapturer {
public:
    virtual ~ScreenCapturer() = default;

    // The displays the server can capture, read afresh. Throws CaptureFailure when the server cannot
    // be asked.
    virtual QList<CaptureDisplay> displays() = 0;
    // A still of one display at its full pixel size, without the pointer and without any window of
    // this application. Throws CaptureFailure.
    virtual QImage captureDisplay(const CaptureDisplay &display) = 0;
    // One window alone with its pixels per point; none when no such window is on screen any more.
    // Throws CaptureFailure for other failures.
    virtual std::optional<WindowImage> captureWindow(quint32 id) = 0;
    // The windows on screen, front to back; empty when the list cannot be read.
    virtual QList<WindowEntry> windows() = 0;
    // Whether this process may read the screen now.
    virtual bool accessGranted() = 0;
};

// The running platform's capturer unless a test installed another.
ScreenCapturer &screenCapturer();
// Installs a capturer for tests (not owned); nullptr restores the platform's own.
void setScreenCapturer(ScreenCapturer *capturer);

} // namespace lumenframe::platform

#pragma once

// The displays as the rest of the application sees them: value snapshots with frames in screen
// points (origin at the bottom-left corner of the primary display, y upwards), never a QScreen kept
// across events (Qt deletes a QScreen when its display goes away).
//
// This is the one place that turns X11/Qt positions (top-left origin, y downwards) into screen points;
// ScreenGeometry converts between screen points and the other spaces.

#include "Geometry.h"

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class QScreen;

namespace lumenframe::platform {

struct Screen {
    // The output's name as Qt and RandR report it (for example "DP-1"); empty when unknown.
    QString name;
    // The whole display and the part not taken by panels and docks, in screen points.
    Rect frame;
    Rect visibleFrame;
    // Device pixels per point.
    double backingScaleFactor = 1;
    // The RandR output id; absent when the display has none.
    std::optional<quint32> displayID;
    // The display's area of the root window in device pixels, top-left origin.
    QRect nativeGeometry;

    // The live QScreen for this display, looked up now; nullptr once the display is gone.
    QScreen *qscreen() const;

    friend bool operator==(const Screen &, const Screen &) = default;
};

class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // Every display, primary first, in the platform's order.
    virtual QList<Screen> screens() const = 0;
    // Of `screens`: the display of the focused window, else the primary; none without displays.
    virtual std::optional<Screen> mainScreen(const QList<Screen> &screens) const = 0;
    // The pointer's location in screen points (`screens` being the current list).
    virtual Point mouseLocation(const QList<Screen> &screens) const = 0;

    // The forms below read the screen list afresh; the forms taking a list spare the queries when the
    // caller has one.
    std::optional<Screen> mainScreen() const { return mainScreen(screens()); }
    Point mouseLocation() const { return mouseLocation(screens()); }

    // The first screen whose frame contains the pointer (left and bottom edges inside, right and top
    // edges outside); when none does, the main screen.
    std::optional<Screen> withMouse() const { return withMouse(screens()); }
    std::optional<Screen> withMouse(const QList<Screen> &screens) const;

    // A rectangle of root-window pixels (top-left origin) in display space: points with the origin at
    // the top-left corner of the primary display, y downwards. The display holding the rectangle's
    // centre (else the one it overlaps most, else the primary) gives the scale.
    Rect displayRect(const QRect &nativeRect) const { return displayRect(nativeRect, screens()); }
    static Rect displayRect(const QRect &nativeRect, const QList<Screen> &screens);
};

// The screens of the running platform: X11 through Qt and RandR unless a test installed a fake.
ScreenSource &screenSource();
// Installs a source for tests (not owned); nullptr restores the platform's own.
void setScreenSource(ScreenSource *source);

// The place of a screen in a list, compared by output and display id; none when it is not there.
std::optional<qsizetype> indexOf(const QList<Screen> &screens, const Screen &screen);

} // namespace lumenframe::platform

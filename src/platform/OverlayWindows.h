#pragma once

// Full-screen windows above everything else, for the selection overlay: X11 has no window levels, so
// the windows bypass the window manager (override-redirect), which keeps them above docks, panels and
// full-screen windows once they are raised last, on every desktop.

#include "Screens.h"

#include <QRect>

class QWidget;

namespace lumenframe::platform {

// The part of the desktop `screen` covers, in Qt's widget coordinates.
QRect widgetGeometry(const Screen &screen);

// Makes `window` (a top-level widget, not yet shown) a borderless overlay window.
void makeOverlayWindow(QWidget *window);
// Puts a hidden overlay window over `screen`.
void placeOverlayWindow(QWidget *window, const Screen &screen);
// Maps the window and raises it above every other window, whether or not the application is active.
void orderFrontRegardless(QWidget *window);
// Unmaps the window.
void orderOut(QWidget *window);
// Waits until the server has applied what was asked of our windows so far, so that other programs (and
// stills of the screen) no longer see windows just ordered out.
void syncWindows();
// Gives the window the keyboard focus (set directly: the window manager does not see the window).
void makeKey(QWidget *window);

// Takes every key of the keyboard for `window` until ungrabKeyboard() (an active grab, which outranks
// the keys other programs hold); false when another program holds the whole keyboard or there is no
// X11 display. The window must be mapped.
bool grabKeyboard(QWidget *window);
void ungrabKeyboard();

} // namespace lumenframe::platform

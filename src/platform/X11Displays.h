#pragma once

#include <xcb/xcb.h>

#include <QList>
#include <QRect>
#include <QString>

namespace lumenframe::platform::x11 {

// One display as the X server reports it now.
struct Display {
    QString name;   // the RandR monitor or output name
    quint32 id = 0; // the RandR output id (the root window's id when the server has no RandR)
    QRect geometry; // device pixels of the root window
    bool primary = false;
};

// A fresh query: RandR monitors, else the outputs driving a CRTC, else the whole X screen.
QList<Display> displays(xcb_connection_t *c);

} // namespace lumenframe::platform::x11

#pragma once

#include "Screens.h"

#include <QImage>

namespace lumenframe {

// One frozen still of one display.
struct DisplayShot {
    // The display the still shows, as it was when the still was taken.
    platform::Screen screen;
    quint32 displayID = 0;
    // Device pixels, top-left origin.
    QImage image;
    // 1-based place of the screen in the screen list at the time of capture.
    int index = 1;

    // Image pixels per screen point: the still's width over the frame's, else the backing scale.
    double pointScale() const;
};

} // namespace lumenframe

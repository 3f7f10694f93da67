/*
 * Divides image width by frame width: 3840 pixels over 1920 points gives 2.
 */
#include "DisplayShot.h"

namespace lumenframe {

double DisplayShot::pointScale() const
{
    const double width = screen.frame.width();
    if (width > 0) return image.width() / width;
    return screen.backingScaleFactor;
}

} // namespace lumenframe

#pragma once

#include <xcb/xcb.h>

namespace lumenframe::platform::Compositor {

// Whether a compositing manager runs on the display (translucent windows are blended only then).
bool running();
// The same, asked on a connection of the caller's own.
bool running(xcb_connection_t *c);

} // namespace lumenframe::platform::Compositor

#pragma once

namespace lumenframe::platform::Compositor {

// Whether a compositing manager runs on the display (translucent windows are blended only then).
bool running();

} // namespace lumenframe::platform::Compositor

// The launch steps and event handlers whose real work lives with the parts of the application they
// drive. Each definition here stands in until that part exists; when it arrives, its definition moves
// next to its code and leaves this file.

#include "app/LumenframeApp.h"

namespace lumenframe {

} // namespace lumenframe

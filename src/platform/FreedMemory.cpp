/*
 * Returns free heap memory to the system through glibc's malloc_trim.
 */
#include "FreedMemory.h"

#include <malloc.h>

namespace lumenframe::platform::FreedMemory {

void giveBack() { malloc_trim(0); }

} // namespace lumenframe::platform::FreedMemory

#pragma once

namespace lumenframe::platform::FreedMemory {

// Hands memory the process has freed back to the system. Big images freed on the encoder's threads
// otherwise stay with the allocator's per-thread pools and the process keeps growing after every
// capture.
void giveBack();

} // namespace lumenframe::platform::FreedMemory

#pragma once

#include "Wait.h"
#include "WorkInFlight.h"

namespace lumenframe::test {

// Turns the event loop until no work holds the quit, as the application's quit waits; whether it came
// to that within `timeoutMs`.
inline bool holdsLetGo(int timeoutMs)
{
    return waitUntil([] { return WorkInFlight::shared().count() == 0; }, timeoutMs);
}

} // namespace lumenframe::test

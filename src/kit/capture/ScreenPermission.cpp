/*
 * Access is looked up in the platform's screen capturer on each call; nothing is remembered here.
 */
#include "ScreenPermission.h"

#include "ScreenCapturer.h"

namespace lumenframe::ScreenPermission {

bool granted() { return platform::screenCapturer().accessGranted(); }

bool request() { return granted(); }

void openSettings() {}

} // namespace lumenframe::ScreenPermission

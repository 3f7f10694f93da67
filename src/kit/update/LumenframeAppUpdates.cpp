// The application's launch step and menu action for update checks.

#include "app/LumenframeApp.h"
#include "update/UpdateController.h"

namespace lumenframe {

void LumenframeApp::startUpdateChecks() { updates().start(); }

void LumenframeApp::checkForUpdates() { updates().checkNow(); }

} // namespace lumenframe

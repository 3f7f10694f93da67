// The application's launch step and menu action for update checks.

#include "app/LumenframeApp.h"
#include "update/UpdateController.h"

namespace lumenframe {

void LumenframeApp::startUpdateChecks() { m_updates->start(); }

void LumenframeApp::checkForUpdates() { m_updates->checkNow(); }

} // namespace lumenframe

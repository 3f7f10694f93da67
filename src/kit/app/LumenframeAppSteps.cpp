// The launch steps and event handlers whose real work lives with the parts of the application they
// drive. Each definition here stands in until that part exists; when it arrives, its definition moves
// next to its code and leaves this file.

#include "app/LumenframeApp.h"

namespace lumenframe {

void LumenframeApp::installMainMenu() {}

void LumenframeApp::installStatusItem() {}

void LumenframeApp::observeRecording() {}

void LumenframeApp::observeShortcutRecording() {}

bool LumenframeApp::isRecordingShortcut() const { return false; }

void LumenframeApp::refreshSystemShortcuts() {}

void LumenframeApp::refreshAccount(bool) {}

void LumenframeApp::startUpdateChecks() {}

void LumenframeApp::start(HotkeyAction) {}

} // namespace lumenframe

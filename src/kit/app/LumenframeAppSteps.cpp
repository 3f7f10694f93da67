// The launch steps and event handlers whose real work lives with the parts of the application they
// drive. Each definition here stands in until that part exists; when it arrives, its definition moves
// next to its code and leaves this file.

#include "app/LumenframeApp.h"

#include "app/AppSettings.h"

namespace lumenframe {


bool LumenframeApp::recordingIsCapturing() const { return false; }

bool LumenframeApp::recordingIsUploading() const { return false; }

void LumenframeApp::stopRecording() {}

QCoro::Task<> LumenframeApp::beginRecordingRequest(HotkeyAction) { co_return; }

void LumenframeApp::toggleMicrophone() { settings().setRecordMicrophone(!settings().recordMicrophone()); }

bool LumenframeApp::isRecording() const { return false; }

} // namespace lumenframe

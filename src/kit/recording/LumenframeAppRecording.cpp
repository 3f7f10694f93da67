// The application object's recording step, beside the road it drives.

#include "app/LumenframeApp.h"
#include "recording/RecordingRoad.h"

namespace lumenframe {

void LumenframeApp::observeRecording() { m_recordingRoad->observe(); }

} // namespace lumenframe

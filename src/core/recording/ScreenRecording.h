#pragma once

#include "CreatedFile.h"
#include "recording/RecordingPlan.h"
#include "recording/RecordingTarget.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace lumenframe {

// A recorder of the screen as the recording controller drives it. One recording at a time: start,
// then stop or discard.
class ScreenRecording {
public:
    virtual ~ScreenRecording() = default;

    // Called on the main thread when the recording ends by itself (the screen can no longer be read,
    // the disk is full). The controller then stops the recording as if the user had.
    std::function<void(std::exception_ptr)> onFailure;

    // Starts recording the target into `file` (just created, empty), written through the descriptor it
    // was created with. True when microphone sound is recorded; a microphone that was asked for but did
    // not open gives false, never an empty sound track.
    virtual QCoro::Task<bool> start(RecordingTarget target, CreatedFile file, bool microphone) = 0;
    // Ends the recording and returns the finished file. Throws RecordingError.
    virtual QCoro::Task<RecordingOutput> stop() = 0;
    // Ends the recording and deletes its file.
    virtual QCoro::Task<> discard() = 0;
};

} // namespace lumenframe

#pragma once

// What the capture road asks of the recording road. Every capture and recording request enters through
// the capture road's guards: a record request stops a recording being captured, waits out one being
// uploaded, and is otherwise handed on here. Declared below both roads so that neither includes the
// other; the application hands the recording road in.

#include "Hotkeys.h"

#include <QCoro/QCoroTask>

namespace lumenframe {

class CaptureService;
class OverlayController;

class RecordingRequests {
public:
    virtual ~RecordingRequests() = default;

    virtual bool isCapturing() const = 0;
    virtual bool isUploading() const = 0;
    // Stops the recording being captured.
    virtual void stopCapturing() = 0;
    // The record branch of a request whose guards have passed.
    virtual QCoro::Task<> beginRequest(HotkeyAction action, CaptureService &capture, OverlayController &overlay) = 0;
};

} // namespace lumenframe

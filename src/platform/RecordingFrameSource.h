#pragma once

#include <functional>

#include <QString>

namespace lumenframe::platform {

class RecordingWriter;

// The pictures of a screen recording: a thread of its own that hands the writer one picture per frame
// interval, stamped with the monotonic clock.
class RecordingFrameSource {
public:
    virtual ~RecordingFrameSource() = default;
    // Starts the frames thread. `onStop` is called on that thread, once, when the screen can no longer
    // be read; the thread then ends. Throws when the source cannot start.
    virtual void start(RecordingWriter *writer, std::function<void(QString reason)> onStop) = 0;
    // Ends the frames thread and returns once it has ended (within one frame interval). No picture
    // is handed to the writer after it returns.
    virtual void stop() = 0;
};

} // namespace lumenframe::platform

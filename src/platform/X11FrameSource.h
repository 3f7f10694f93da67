#pragma once

// Pictures of a rectangle of the X root window, read through MIT-SHM on a connection of our own (Qt's
// connection stays the interface thread's), with the pointer drawn in, scaled and converted to the
// writer's yuv420p BT.709 limited range.

#include "RecordingFrameSource.h"

#include <QRect>
#include <QSize>

#include <atomic>
#include <memory>
#include <thread>

namespace lumenframe::platform {

class X11FrameSource : public RecordingFrameSource {
public:
    // `area` in root-window pixels. Opens the connection; throws std::runtime_error when the display
    // cannot be read this way.
    X11FrameSource(const QRect &area, const QSize &output);
    ~X11FrameSource() override;

    void start(RecordingWriter *writer, std::function<void(QString reason)> onStop) override;
    void stop() override;

private:
    struct State;
    void run(RecordingWriter *writer, std::function<void(QString)> onStop);

    QRect m_area;
    QSize m_output;
    std::unique_ptr<State> m_state;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace lumenframe::platform

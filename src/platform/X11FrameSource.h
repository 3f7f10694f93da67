#pragma once

// Pictures of a rectangle of the X root window, read through MIT-SHM on a connection of our own (Qt's
// connection stays the interface thread's), with the application's own windows left out and the
// pointer drawn in, then scaled and converted to the writer's yuv420p BT.709 limited range.
//
// Two threads: the frames thread only reads the screen, on time, into one of a few shared-memory
// buffers; a conversion thread turns each buffer into a picture for the writer. So a slow conversion
// (or a busy machine) delays pictures instead of skipping them, as long as a buffer is free.

#include "OwnWindowEraser.h"
#include "RecordingFrameSource.h"

#include <QRect>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumenframe::platform {

class X11FrameSource : public RecordingFrameSource {
public:
    // Screen buffers: one being read, one being converted, two waiting for a conversion that a busy
    // machine held up.
    static constexpr int bufferCount = 4;

    // `area` in root-window pixels. Windows whose ids lie in `own` (the application's connection),
    // and the window-manager frames that hold them, are left out. Opens the connection; throws
    // std::runtime_error when the display cannot be read this way.
    X11FrameSource(const QRect &area, const QSize &output, std::optional<ClientIds> own = std::nullopt);
    ~X11FrameSource() override;

    void start(RecordingWriter *writer, std::function<void(QString reason)> onStop) override;
    void stop() override;

private:
    struct State;
    struct Grabbed {
        int buffer;
        const uchar *pixels;
        int64_t time;
    };
    void grab(std::function<void(QString)> onStop);
    void convert(RecordingWriter *writer);
    void leaveOutOwnWindows(uchar *pixels);
    // Whether a window manager's frame holds one of our windows, up to `depth` levels down.
    bool holdsOurs(uint32_t window, int depth);

    QRect m_area;
    QSize m_output;
    std::optional<ClientIds> m_own;
    std::unique_ptr<State> m_state;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Grabbed> m_grabbed;
    std::vector<int> m_freeBuffers;
    bool m_grabbing = false;

    std::atomic<bool> m_stop = false;
    std::thread m_grabThread;
    std::thread m_convertThread;
};

} // namespace lumenframe::platform

#include "X11FrameSource.h"

#include "RecordingWriter.h"
#include "ShmImageReader.h"
#include "X11Connection.h"

#include "recording/RecordingPlan.h"

#include <xcb/shm.h>
#include <xcb/xfixes.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace lumenframe::platform {

namespace {

constexpr int64_t second = 1000000000;
constexpr int64_t interval = second / RecordingPlan::framesPerSecond;

void sleepUntil(int64_t deadline)
{
    timespec ts{time_t(deadline / second), long(deadline % second)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Draws the pointer (premultiplied ARGB) over the 32-bit pixels of `area`.
void drawCursor(uchar *pixels, const QRect &area, const xcb_xfixes_get_cursor_image_reply_t *cursor)
{
    const uint32_t *image = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    const int left = cursor->x - cursor->xhot - area.x();
    const int top = cursor->y - cursor->yhot - area.y();
    for (int y = std::max(0, -top); y < cursor->height && top + y < area.height(); ++y) {
        auto *row = reinterpret_cast<uint32_t *>(pixels) + size_t(top + y) * area.width();
        for (int x = std::max(0, -left); x < cursor->width && left + x < area.width(); ++x) {
            const uint32_t c = image[size_t(y) * cursor->width + x];
            const uint32_t a = c >> 24;
            if (a == 0) continue;
            uint32_t &d = row[left + x];
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t s = (c >> shift) & 0xff;
                const uint32_t b = (d >> shift) & 0xff;
                out |= std::min<uint32_t>(255, s + b * (255 - a) / 255) << shift;
            }
            d = out;
        }
    }
}

} // namespace

struct X11FrameSource::State {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    std::unique_ptr<ShmImageReader> reader;
    bool cursor = false;
    SwsContext *scaler = nullptr;

    ~State()
    {
        sws_freeContext(scaler);
        reader.reset();
        if (connection) xcb_disconnect(connection);
    }
};

X11FrameSource::X11FrameSource(const QRect &area, const QSize &output)
    : m_area(area), m_output(output), m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.connection = xcb_connect(nullptr, nullptr);
    if (!s.connection || xcb_connection_has_error(s.connection))
        throw std::runtime_error("The screen can't be read: no connection to the display");
    xcb_screen_t *screen = x11::screen(s.connection);
    if (!screen) throw std::runtime_error("The screen can't be read: no connection to the display");
    s.root = screen->root;
    s.reader = std::make_unique<ShmImageReader>(s.connection);
    if (!s.reader->usesSharedMemory())
        throw std::runtime_error("The screen can't be read: the display shares no memory");
    uint8_t depth = 0;
    int error = 0;
    if (!s.reader->readInPlace(s.root, QRect(area.topLeft(), QSize(1, 1)), &depth, &error) ||
        (depth != 24 && depth != 32))
        throw std::runtime_error("The screen can't be read: unsupported pixel format");
    if (x11::hasExtension(s.connection, &xcb_xfixes_id)) {
        x11::Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(s.connection, xcb_xfixes_query_version(s.connection, 4, 0), nullptr));
        s.cursor = bool(version);
    }
    s.scaler = sws_getContext(area.width(), area.height(), AV_PIX_FMT_BGR0, output.width(), output.height(),
                              AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) throw std::runtime_error("The screen can't be read: unsupported size");
    // Full-range RGB in, BT.709 limited range out, as the file's tags say.
    sws_setColorspaceDetails(s.scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
}

X11FrameSource::~X11FrameSource() { stop(); }

void X11FrameSource::start(RecordingWriter *writer, std::function<void(QString)> onStop)
{
    m_stop = false;
    m_thread = std::thread([this, writer, onStop = std::move(onStop)] { run(writer, onStop); });
}

void X11FrameSource::stop()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void X11FrameSource::run(RecordingWriter *writer, std::function<void(QString)> onStop)
{
    State &s = *m_state;
    const int64_t origin = steadyNanoseconds();
    int64_t n = 0;
    while (!m_stop) {
        const int64_t deadline = origin + n * interval;
        sleepUntil(deadline);
        if (m_stop) break;
        xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
        if (s.cursor) cursorCookie = xcb_xfixes_get_cursor_image(s.connection);
        int error = 0;
        uchar *pixels = const_cast<uchar *>(s.reader->readInPlace(s.root, m_area, nullptr, &error));
        x11::Reply<xcb_xfixes_get_cursor_image_reply_t> cursor;
        if (s.cursor) cursor.reset(xcb_xfixes_get_cursor_image_reply(s.connection, cursorCookie, nullptr));
        if (!pixels || xcb_connection_has_error(s.connection)) {
            if (onStop) onStop(QStringLiteral("the screen can no longer be read"));
            return;
        }
        if (cursor) drawCursor(pixels, m_area, cursor.get());
        if (AVFrame *frame = writer->takeFrame()) {
            const uint8_t *planes[1] = {pixels};
            const int strides[1] = {m_area.width() * 4};
            if (av_frame_make_writable(frame) >= 0)
                sws_scale(s.scaler, planes, strides, 0, m_area.height(), frame->data, frame->linesize);
            // Stamped with the moment the picture was asked for: the grab itself starts then.
            writer->appendVideo(frame, deadline);
        }
        // A late picture skips the intervals it overran instead of hurrying to catch up.
        const int64_t now = steadyNanoseconds();
        n = std::max(n + 1, (now - origin) / interval + 1);
    }
}

} // namespace lumenframe::platform

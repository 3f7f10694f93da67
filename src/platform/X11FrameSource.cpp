#include "X11FrameSource.h"

#include "RecordingWriter.h"
#include "ShmImageReader.h"
#include "X11Connection.h"
#include "YuvConverter.h"

#include "recording/RecordingPlan.h"

#include <QImage>
#include <QSet>

#include <xcb/shm.h>
#include <xcb/xfixes.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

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
    std::vector<std::unique_ptr<ShmImageReader>> buffers;
    std::unique_ptr<CompositorWatch> compositor;
    std::unique_ptr<OwnWindowEraser> eraser;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    // Root children not our own, by whether they are a window manager's frame round one of ours.
    std::unordered_map<xcb_window_t, bool> framesOurs;
    bool cursor = false;
    std::unique_ptr<YuvConverter> converter;

    ~State()
    {
        eraser.reset();
        buffers.clear();
        if (connection) xcb_disconnect(connection);
    }
};

X11FrameSource::X11FrameSource(const QRect &area, const QSize &output, std::optional<ClientIds> own)
    : m_area(area), m_output(output), m_own(own), m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.connection = xcb_connect(nullptr, nullptr);
    if (!s.connection || xcb_connection_has_error(s.connection))
        throw std::runtime_error("The screen can't be read: no connection to the display");
    xcb_screen_t *screen = x11::screen(s.connection);
    if (!screen) throw std::runtime_error("The screen can't be read: no connection to the display");
    s.root = screen->root;
    for (int i = 0; i < bufferCount; ++i) {
        s.buffers.push_back(std::make_unique<ShmImageReader>(s.connection));
        m_freeBuffers.push_back(i);
    }
    if (!s.buffers.front()->usesSharedMemory())
        throw std::runtime_error("The screen can't be read: the display shares no memory");
    uint8_t depth = 0;
    int error = 0;
    if (!s.buffers.front()->readInPlace(s.root, QRect(area.topLeft(), QSize(1, 1)), &depth, &error) ||
        (depth != 24 && depth != 32))
        throw std::runtime_error("The screen can't be read: unsupported pixel format");
    if (m_own) {
        // This connection's events are ours alone, so the eraser may learn of a compositing manager
        // from notices rather than ask for every picture.
        s.compositor = std::make_unique<CompositorWatch>(s.connection);
        s.eraser = std::make_unique<OwnWindowEraser>(s.connection, true, true, s.compositor.get());
        s.wmState = x11::atom(s.connection, "WM_STATE");
    }
    if (x11::hasExtension(s.connection, &xcb_xfixes_id)) {
        x11::Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(s.connection, xcb_xfixes_query_version(s.connection, 4, 0), nullptr));
        s.cursor = bool(version);
    }
    s.converter = std::make_unique<YuvConverter>(area.size(), output);
}

X11FrameSource::~X11FrameSource() { stop(); }

void X11FrameSource::start(RecordingWriter *writer, std::function<void(QString)> onStop)
{
    m_stop = false;
    {
        std::lock_guard lock(m_mutex);
        m_grabbing = true;
    }
    m_convertThread = std::thread([this, writer] { convert(writer); });
    m_grabThread = std::thread([this, onStop = std::move(onStop)] { grab(onStop); });
}

void X11FrameSource::stop()
{
    m_stop = true;
    if (m_grabThread.joinable()) m_grabThread.join();
    {
        std::lock_guard lock(m_mutex);
        m_grabbing = false;
    }
    m_wake.notify_all();
    // The pictures already read are still converted and handed over.
    if (m_convertThread.joinable()) m_convertThread.join();
}

bool X11FrameSource::holdsOurs(uint32_t window, int depth)
{
    State &s = *m_state;
    x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(s.connection, xcb_query_tree(s.connection, window), nullptr));
    const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
    const xcb_window_t *inner = tree ? xcb_query_tree_children(tree.get()) : nullptr;
    for (int i = 0; i < count; ++i) {
        // Our tray icon sits in the tray's window too, but the tray is not a frame: only a window a
        // window manager took in carries WM_STATE.
        if (m_own->contains(inner[i]))
            return x11::cardinalProperty(s.connection, inner[i], s.wmState, s.wmState, 2).has_value();
        // Some window managers wrap the window once more inside the frame.
        if (depth > 1 && holdsOurs(inner[i], depth - 1)) return true;
    }
    return false;
}

void X11FrameSource::leaveOutOwnWindows(uchar *pixels)
{
    State &s = *m_state;
    const QList<RootChild> children = rootChildren(s.connection, s.root);
    QSet<xcb_window_t> own;
    std::unordered_map<xcb_window_t, bool> framesOurs;
    for (const RootChild &child : children) {
        if (m_own->contains(child.id)) {
            own.insert(child.id);
            continue;
        }
        if (s.eraser->isBackdrop(child.id)) continue;
        if (!child.viewable || child.inputOnly || !child.outer.intersects(m_area)) continue;
        // A frame keeps the window it was made for, and is mapped only once that window is inside it.
        const auto known = s.framesOurs.find(child.id);
        const bool ours = known != s.framesOurs.end() ? known->second : holdsOurs(child.id, 3);
        framesOurs.emplace(child.id, ours);
        if (ours) own.insert(child.id);
    }
    s.framesOurs = std::move(framesOurs);
    if (own.isEmpty()) return;
    QImage picture(pixels, m_area.width(), m_area.height(), m_area.width() * 4, QImage::Format_RGB32);
    s.eraser->erase(picture, m_area, children, own);
}

void X11FrameSource::grab(std::function<void(QString)> onStop)
{
    State &s = *m_state;
    const int64_t origin = steadyNanoseconds();
    int64_t n = 0;
    while (!m_stop) {
        const int64_t deadline = origin + n * interval;
        sleepUntil(deadline);
        if (m_stop) break;
        int buffer = -1;
        {
            std::lock_guard lock(m_mutex);
            if (!m_freeBuffers.empty()) {
                buffer = m_freeBuffers.back();
                m_freeBuffers.pop_back();
            }
        }
        if (buffer >= 0) {
            // Stamped with the moment the picture is asked for: the read starts then. The writer puts it
            // on the frame grid by that time, so a read that starts a little late still fills its slot.
            const int64_t asked = steadyNanoseconds();
            xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
            if (s.cursor) cursorCookie = xcb_xfixes_get_cursor_image(s.connection);
            int error = 0;
            auto *pixels = const_cast<uchar *>(s.buffers[buffer]->readInPlace(s.root, m_area, nullptr, &error));
            x11::Reply<xcb_xfixes_get_cursor_image_reply_t> cursor;
            if (s.cursor) cursor.reset(xcb_xfixes_get_cursor_image_reply(s.connection, cursorCookie, nullptr));
            if (!pixels || xcb_connection_has_error(s.connection)) {
                if (onStop) onStop(QStringLiteral("the screen can no longer be read"));
                return;
            }
            if (m_own) leaveOutOwnWindows(pixels);
            if (cursor) drawCursor(pixels, m_area, cursor.get());
            {
                std::lock_guard lock(m_mutex);
                m_grabbed.push_back({buffer, pixels, asked});
            }
            m_wake.notify_all();
        }
        // Without a free buffer the slot is skipped: the picture before it lasts longer.
        // After a late picture the next is read at once while its slot's time is less than half an
        // interval past (it still lands in that slot); slots further behind are skipped, never hurried.
        const int64_t now = steadyNanoseconds();
        const int64_t current = (now - origin) / interval;
        int64_t next = n + 1;
        if (current >= next) next = now - (origin + current * interval) < interval / 2 ? current : current + 1;
        n = next;
    }
}

void X11FrameSource::convert(RecordingWriter *writer)
{
    State &s = *m_state;
    for (;;) {
        Grabbed grabbed;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_grabbed.empty() || !m_grabbing; });
            if (m_grabbed.empty()) return;
            grabbed = m_grabbed.front();
            m_grabbed.pop_front();
        }
        if (AVFrame *frame = writer->takeFrame()) {
            // The buffer's pixels stay put until it is read into again, which waits for its release below.
            if (av_frame_make_writable(frame) >= 0) s.converter->convert(grabbed.pixels, m_area.width() * 4, frame);
            writer->appendVideo(frame, grabbed.time);
        }
        {
            std::lock_guard lock(m_mutex);
            m_freeBuffers.push_back(grabbed.buffer);
        }
    }
}

} // namespace lumenframe::platform

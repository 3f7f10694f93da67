#pragma once

// Reads rectangles of X drawables through MIT-SHM into one shared-memory segment that is kept and
// reused between reads (allocating and attaching a segment costs more than the read itself), with a
// plain GetImage when the server cannot share memory with us.

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>

namespace lumenframe::platform {

class ShmImageReader {
public:
    explicit ShmImageReader(xcb_connection_t *connection);
    ~ShmImageReader();
    ShmImageReader(const ShmImageReader &) = delete;
    ShmImageReader &operator=(const ShmImageReader &) = delete;

    // The rectangle of the drawable as a new image of its own: RGB32 for 24-bit drawables,
    // ARGB32_Premultiplied for 32-bit ones (whose pixels X keeps premultiplied). A null image when
    // the read fails; `errorCode` then holds the X error (0 when there was none).
    QImage read(xcb_drawable_t drawable, const QRect &rect, int *errorCode = nullptr);

    // The bare read: the drawable's pixels land in the segment and stay there until the next read.
    // Returns the bytes (32 bits per pixel, width * 4 per line) or nullptr; for measuring the floor.
    const uchar *readInPlace(xcb_drawable_t drawable, const QRect &rect, uint8_t *depth = nullptr,
                             int *errorCode = nullptr);

    bool usesSharedMemory() const { return shmAvailable; }

private:
    QImage readBands(xcb_drawable_t drawable, const QRect &rect, int *errorCode);
    bool ensureSegment(size_t bytes);
    void releaseSegment();

    xcb_connection_t *c;
    bool onQtConnection = false;
    bool shmAvailable = false;
    uint32_t segment = 0;
    int shmId = -1;
    uchar *memory = nullptr;
    size_t capacity = 0;
};

} // namespace lumenframe::platform

/*
 * Reads X drawables into images, preferring a shared segment the server writes to directly. A read
 * first makes sure the segment is large enough, then requests the rectangle in bands and copies
 * each band out as its reply arrives; a plain GetImage takes over when that path fails without an
 * X error. The segment is shared state that every shared-memory read overwrites, so reads on one
 * reader must not overlap.
 */
#include "ShmImageReader.h"

#include "X11Connection.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumenframe::platform {

namespace {

// Copies rows of 32-bit pixels out of the reused segment into the image. X leaves the top byte of a
// 24-bit pixel undefined while QImage's RGB32 wants it 0xff: the same pass sets it.
void copyRows(const uchar *src, QImage &dst, int firstRow, int rows, uint8_t depth)
{
    // The source rows are packed at exactly width * 4 bytes, and src points at the first row to
    // copy, not at the top of the picture; only the destination is offset by firstRow.
    const int w = dst.width();
    for (int y = 0; y < rows; ++y) {
        const auto *s = reinterpret_cast<const quint32 *>(src) + size_t(y) * w;
        auto *d = reinterpret_cast<quint32 *>(dst.scanLine(firstRow + y));
        if (depth == 32) {
            std::memcpy(d, s, size_t(w) * 4);
        } else {
            // For example, 0x00123456 becomes 0xff123456.
            for (int x = 0; x < w; ++x)
                d[x] = s[x] | 0xff000000u;
        }
    }
}

QImage imageFrom(const uchar *data, int width, int height, uint8_t depth)
{
    // The image owns its pixels, so the reply they came from can be freed afterwards.
    if (depth != 24 && depth != 32) return {};
    QImage image(width, height, depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return {};
    copyRows(data, image, 0, height, depth);
    return image;
}

// Only the common layout is handled: 32 bits per pixel for 24- and 32-bit depths, little-endian.
bool layoutSupported(xcb_connection_t *c, uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    // Depth and storage size are separate in X: a 24-bit pixel may be stored in 24 or 32 bits, and
    // only the server's format list tells which.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    }
    return false;
}

} // namespace

ShmImageReader::ShmImageReader(xcb_connection_t *connection)
    : c(connection), onQtConnection(connection && connection == x11::connection())
{
    // The extension is checked first because xcb shuts the connection down when a request is sent
    // for an extension the server lacks.
    if (!c || !x11::hasExtension(c, &xcb_shm_id)) return;
    x11::Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    shmAvailable = bool(version);
}

ShmImageReader::~ShmImageReader() { releaseSegment(); }

bool ShmImageReader::ensureSegment(size_t bytes)
{
    // The segment only grows: after a 1920x1080 read (8,294,400 bytes), an 800x600 one (1,920,000
    // bytes) reuses it. A larger request releases the old segment first, so a failure below leaves
    // none, and the next read tries again.
    if (memory && capacity >= bytes) return true;
    releaseSegment();
    shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0) return false;
    void *addr = shmat(shmId, nullptr, 0);
    // shmat signals failure with -1, not null. The segment has to be removed by hand here, since
    // System V segments outlive the process.
    if (addr == reinterpret_cast<void *>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        shmId = -1;
        return false;
    }
    memory = static_cast<uchar *>(addr);
    segment = xcb_generate_id(c);
    // Checking the request waits for the server, so it has attached or refused before the removal
    // that follows. The final 0 means not read-only: the server must write here.
    x11::Reply<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_checked(c, segment, shmId, 0)));
    // Marked for removal once both sides are attached, so the segment cannot outlive us.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        // The segment is already marked for removal, so dropping our own mapping frees it.
        shmdt(memory);
        memory = nullptr;
        shmId = -1;
        segment = 0;
        return false;
    }
    capacity = bytes;
    return true;
}

void ShmImageReader::releaseSegment()
{
    // A non-null memory stands for a segment attached on both sides; without one there is nothing
    // to undo, which also covers a reader that never read.
    if (!memory) return;
    // Qt closes its connection before static objects are destroyed; the server has dropped the
    // attachment with the connection then, and the closed connection must not be touched.
    if (!onQtConnection || x11::connection() == c) {
        xcb_shm_detach(c, segment);
        xcb_flush(c);
    }
    shmdt(memory);
    memory = nullptr;
    capacity = 0;
    shmId = -1;
    segment = 0;
}

const uchar *ShmImageReader::readInPlace(xcb_drawable_t drawable, const QRect &rect, uint8_t *depth, int *errorCode)
{
    if (errorCode) *errorCode = 0;
    if (!shmAvailable || rect.isEmpty()) return nullptr;
    // The pointer returned below is borrowed: a later, larger read can unmap it. The pixel layout
    // is not checked here, unlike in read().
    if (!ensureSegment(size_t(rect.width()) * rect.height() * 4)) return nullptr;
    xcb_generic_error_t *rawError = nullptr;
    x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                          uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        &rawError));
    x11::Reply<xcb_generic_error_t> error(rawError);
    if (error && errorCode) *errorCode = error->error_code;
    if (!reply) return nullptr;
    if (depth) *depth = reply->depth;
    return memory;
}

// Expects the segment to hold the whole rectangle already and *errorCode to start at 0, because
// only the first X error is stored.
QImage ShmImageReader::readBands(xcb_drawable_t drawable, const QRect &rect, int *errorCode)
{
    // The server fills the segment band by band while we copy out the bands it has finished, so the
    // copy costs little more than the last band.
    const int bandCount = rect.height() >= 256 ? 8 : 1;
    // Rounded up so that the bands cover every row: 257 rows give seven bands of 33 and a last one
    // of 26.
    const int bandHeight = (rect.height() + bandCount - 1) / bandCount;
    const size_t stride = size_t(rect.width()) * 4;
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    std::vector<QRect> bands;
    for (int y = 0; y < rect.height(); y += bandHeight) {
        const QRect band(rect.x(), rect.y() + y, rect.width(), std::min(bandHeight, rect.height() - y));
        bands.push_back(band);
        // All requests go out before any reply is awaited. Each band is written at its final
        // offset: at 1920 pixels wide and 1080 high, the second band starts at row 135, byte 135 *
        // 7680 = 1,036,800.
        cookies.push_back(xcb_shm_get_image(c, drawable, int16_t(band.x()), int16_t(band.y()), uint16_t(band.width()),
                                            uint16_t(band.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment,
                                            uint32_t(size_t(y) * stride)));
    }
    QImage image;
    bool failed = false;
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t *rawError = nullptr;
        x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookies[i], &rawError));
        x11::Reply<xcb_generic_error_t> error(rawError);
        if (error && errorCode && !*errorCode) *errorCode = error->error_code;
        // Every reply is collected, even after a failure, so none is left waiting in the connection.
        if (failed || !reply || !layoutSupported(c, reply->depth)) {
            failed = true;
            continue;
        }
        // The format depends on the depth, which is known only once the first reply is in.
        if (image.isNull()) {
            image =
                QImage(rect.size(), reply->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            if (image.isNull()) {
                failed = true;
                continue;
            }
        }
        const int top = bands[i].y() - rect.y();
        copyRows(memory + size_t(top) * stride, image, top, bands[i].height(), reply->depth);
    }
    return failed ? QImage() : image;
}

QImage ShmImageReader::read(xcb_drawable_t drawable, const QRect &rect, int *errorCode)
{
    if (errorCode) *errorCode = 0;
    if (!c || rect.isEmpty()) return {};
    if (shmAvailable && ensureSegment(size_t(rect.width()) * rect.height() * 4)) {
        int error = 0;
        QImage image = readBands(drawable, rect, &error);
        // An X error is the final result and is not retried. A null image without one, such as
        // from an unsupported layout or a failed allocation, goes on to the plain request.
        if (!image.isNull() || error) {
            if (errorCode) *errorCode = error;
            return image;
        }
    }
    xcb_generic_error_t *rawError = nullptr;
    x11::Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()), int16_t(rect.y()),
                                          uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
                            &rawError));
    x11::Reply<xcb_generic_error_t> error(rawError);
    if (error && errorCode) *errorCode = error->error_code;
    if (!reply || !layoutSupported(c, reply->depth)) return {};
    // Keeps the copy from running past the end of a reply shorter than 32 bits per pixel would
    // need.
    if (xcb_get_image_data_length(reply.get()) < rect.width() * rect.height() * 4) return {};
    return imageFrom(xcb_get_image_data(reply.get()), rect.width(), rect.height(), reply->depth);
}

} // namespace lumenframe::platform

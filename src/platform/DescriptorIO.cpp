/*
 * Lets FFmpeg read and write through a plain file descriptor by way of three callbacks. open()
 * hands a heap-allocated Place to the context as its opaque pointer, the callbacks share and
 * advance the position in it, and close() flushes before it frees that Place. A context from
 * open() must therefore end in close().
 */
#include "DescriptorIO.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe::platform::DescriptorIO {

namespace {

constexpr int bufferSize = 64 * 1024;

struct Place {
    int descriptor;
    // A pipe or a socket is read as it comes and cannot seek.
    bool seekable;
    // The next byte to transfer; the descriptor's own offset is not consulted when it is seekable.
    int64_t at = 0;
};

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    auto *place = static_cast<Place *>(opaque);
    for (;;) {
        const ssize_t n = place->seekable ? ::pread(place->descriptor, buffer, size_t(size), place->at)
                                          : ::read(place->descriptor, buffer, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        // FFmpeg expects an explicit end-of-file code, not a count of 0.
        if (n == 0) return AVERROR_EOF;
        place->at += n;
        return int(n);
    }
}

int writePacket(void *opaque, uint8_t *buffer, int size)
{
    auto *place = static_cast<Place *>(opaque);
    // A write may be cut short: if 60 of 100 bytes are taken, the next round writes 40 from buffer
    // + 60.
    for (int done = 0; done < size;) {
        const ssize_t n = ::pwrite(place->descriptor, buffer + done, size_t(size - done), place->at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        done += int(n);
        place->at += n;
    }
    return size;
}

int64_t seek(void *opaque, int64_t offset, int whence)
{
    auto *place = static_cast<Place *>(opaque);
    struct stat st {};
    // FFmpeg may add AVSEEK_FORCE as a flag, so it is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        // Only answers the file's size; the position stays.
        return ::fstat(place->descriptor, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += place->at;
        break;
    case SEEK_END:
        if (::fstat(place->descriptor, &st) != 0) return AVERROR(errno);
        // In a file of 1000 bytes, an offset of -100 gives 900.
        offset += st.st_size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    place->at = offset;
    return offset;
}

} // namespace

AVIOContext *open(int descriptor, bool write)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    if (!buffer) return nullptr;
    auto *place = new Place{descriptor, ::lseek(descriptor, 0, SEEK_CUR) >= 0};
    AVIOContext *context = avio_alloc_context(buffer, bufferSize, write ? 1 : 0, place, write ? nullptr : readPacket,
                                              write ? writePacket : nullptr, place->seekable ? seek : nullptr);
    if (!context) {
        delete place;
        av_free(buffer);
    }
    return context;
}

int close(AVIOContext **context)
{
    if (!context || !*context) return 0;
    AVIOContext *c = *context;
    if (c->write_flag) avio_flush(c);
    // Read after the flush, so a failure of the last write is included.
    const int error = c->error;
    delete static_cast<Place *>(c->opaque);
    // Freed through the context, because FFmpeg may have replaced the buffer that open()
    // allocated; avio_context_free does not free it.
    av_freep(&c->buffer);
    avio_context_free(context);
    return error;
}

} // namespace lumenframe::platform::DescriptorIO

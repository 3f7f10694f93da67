/*
 * Opens FFmpeg's four libraries at run time and defines the FFmpeg functions the program calls as
 * forwarders to them. Callers use the ordinary headers and names; the first call of each function
 * looks up the real one in its library and keeps the pointer. All of it rests on one shared set of
 * handles, opened once by whichever of load() or a forwarder comes first. load() has to succeed
 * before other FFmpeg calls, because it reports a missing library to its caller, while a forwarder
 * ends the program.
 */
#include "FFmpegLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <QtGlobal>

#include <utility>

namespace lumenframe::platform::FFmpegLibraries {

namespace {

// A null handle means that the library was not opened, and error then holds the loader's reason.
// The handles are not closed, since the forwarders keep function pointers into the libraries for
// the rest of the run.
struct Handles {
    void *util = nullptr;
    void *scale = nullptr;
    void *codec = nullptr;
    void *format = nullptr;
    QString error;
};

// The sonames of the versions whose headers the program was built with.
const Handles &handles()
{
    // A function's static is initialised once even when several threads arrive together; the
    // others wait. A failure is kept as well, so a library installed later is noticed only after a
    // restart.
    static const Handles opened = [] {
        Handles h;
        // The major number is part of the name because the program reads FFmpeg's structs
        // directly, as DescriptorIO does with AVIOContext's buffer and error, and their layout may
        // differ between major versions. libavutil comes first since the other three depend on it.
        // RTLD_LOCAL keeps the libraries' names out of the global scope, so their functions are
        // looked up through these handles.
        for (auto [handle, name] : {std::pair{&h.util, "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)},
                                    std::pair{&h.scale, "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)},
                                    std::pair{&h.codec, "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)},
                                    std::pair{&h.format, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)}}) {
            *handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
            if (!*handle) {
                // Fetched and copied at once, because a later dl call may replace or clear the
                // loader's message.
                h.error = QString::fromUtf8(dlerror());
                // Stopping keeps the first error and leaves the remaining handles null, which
                // load() reports as a failure.
                break;
            }
        }
        return h;
    }();
    return opened;
}

// One function per library, all of the same type, so that a forwarder can pass its library to
// resolve() without opening anything until it is called.
void *utilLibrary() { return handles().util; }
void *scaleLibrary() { return handles().scale; }
void *codecLibrary() { return handles().codec; }
void *formatLibrary() { return handles().format; }

// The writer opens the libraries before it calls any of these, and the frames thread works for a writer;
// a library that cannot be opened ends the program here (a broken installation), as it would have at start.
void *resolve(void *(*library)(), const char *name)
{
    void *handle = library();
    // A null handle must not reach dlsym: there it means RTLD_DEFAULT, a search of the global
    // scope, which could find the forwarder of the same name and make it call itself without end.
    void *symbol = handle ? dlsym(handle, name) : nullptr;
    // Also reached when the library did open but does not have the function.
    if (!symbol) qFatal("FFmpeg's %s is not available: %s", name, qPrintable(handles().error));
    return symbol;
}

} // namespace

// The error is overwritten on success too, with an empty text. Show this text after a failure
// rather than FFmpegError::text(): that one calls av_strerror, itself a forwarder, which ends the
// program if libavutil is what could not be opened.
bool load(QString *error)
{
    const Handles &h = handles();
    if (error) *error = h.error;
    return h.util && h.scale && h.codec && h.format;
}

} // namespace lumenframe::platform::FFmpegLibraries

// Each stand-in has the exact signature of FFmpeg's declaration above (the compiler rejects any other)
// and looks the library's function up once.
#define LUMENFRAME_FFMPEG(library, result, name, params, args)                                                         \
    extern "C" result name params                                                                                      \
    {                                                                                                                  \
        static const auto real = reinterpret_cast<decltype(&name)>(                                                    \
            lumenframe::platform::FFmpegLibraries::resolve(lumenframe::platform::FFmpegLibraries::library, #name));    \
        return real args;                                                                                              \
    }

// This line defines avcodec_alloc_context3 itself: its first call runs resolve(codecLibrary,
// "avcodec_alloc_context3"), and each call then passes codec on to the function found. The
// parentheses around the parameters and the arguments keep their commas from splitting the macro's
// arguments. To forward another function, add an entry with the library that provides it; naming
// one that does not still compiles and fails only at the first call. A function with variable
// arguments cannot be forwarded this way, as its arguments cannot be listed.
LUMENFRAME_FFMPEG(codecLibrary, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec))
LUMENFRAME_FFMPEG(codecLibrary, void, avcodec_free_context, (AVCodecContext * *context), (context))
LUMENFRAME_FFMPEG(codecLibrary, const AVCodec *, avcodec_find_encoder_by_name, (const char *name), (name))
LUMENFRAME_FFMPEG(codecLibrary, int, avcodec_open2,
                  (AVCodecContext * context, const AVCodec *codec, AVDictionary **options), (context, codec, options))
LUMENFRAME_FFMPEG(codecLibrary, int, avcodec_send_frame, (AVCodecContext * context, const AVFrame *frame),
                  (context, frame))
LUMENFRAME_FFMPEG(codecLibrary, int, avcodec_receive_packet, (AVCodecContext * context, AVPacket *packet),
                  (context, packet))
LUMENFRAME_FFMPEG(codecLibrary, int, avcodec_parameters_from_context,
                  (AVCodecParameters * parameters, const AVCodecContext *context), (parameters, context))
LUMENFRAME_FFMPEG(codecLibrary, int, avcodec_parameters_copy, (AVCodecParameters * to, const AVCodecParameters *from),
                  (to, from))
LUMENFRAME_FFMPEG(codecLibrary, AVPacket *, av_packet_alloc, (void), ())
LUMENFRAME_FFMPEG(codecLibrary, AVPacket *, av_packet_clone, (const AVPacket *packet), (packet))
LUMENFRAME_FFMPEG(codecLibrary, void, av_packet_free, (AVPacket * *packet), (packet))
LUMENFRAME_FFMPEG(codecLibrary, void, av_packet_unref, (AVPacket * packet), (packet))
LUMENFRAME_FFMPEG(codecLibrary, void, av_packet_rescale_ts, (AVPacket * packet, AVRational from, AVRational to),
                  (packet, from, to))

LUMENFRAME_FFMPEG(formatLibrary, int, avformat_alloc_output_context2,
                  (AVFormatContext * *context, const AVOutputFormat *format, const char *formatName,
                   const char *fileName),
                  (context, format, formatName, fileName))
LUMENFRAME_FFMPEG(formatLibrary, void, avformat_free_context, (AVFormatContext * context), (context))
LUMENFRAME_FFMPEG(formatLibrary, AVFormatContext *, avformat_alloc_context, (void), ())
LUMENFRAME_FFMPEG(formatLibrary, AVStream *, avformat_new_stream, (AVFormatContext * context, const AVCodec *codec),
                  (context, codec))
LUMENFRAME_FFMPEG(formatLibrary, int, avformat_write_header, (AVFormatContext * context, AVDictionary **options),
                  (context, options))
LUMENFRAME_FFMPEG(formatLibrary, int, av_interleaved_write_frame, (AVFormatContext * context, AVPacket *packet),
                  (context, packet))
LUMENFRAME_FFMPEG(formatLibrary, int, av_write_trailer, (AVFormatContext * context), (context))
LUMENFRAME_FFMPEG(formatLibrary, int, avformat_open_input,
                  (AVFormatContext * *context, const char *url, const AVInputFormat *format, AVDictionary **options),
                  (context, url, format, options))
LUMENFRAME_FFMPEG(formatLibrary, int, av_read_frame, (AVFormatContext * context, AVPacket *packet), (context, packet))
LUMENFRAME_FFMPEG(formatLibrary, void, avformat_close_input, (AVFormatContext * *context), (context))
LUMENFRAME_FFMPEG(formatLibrary, AVIOContext *, avio_alloc_context,
                  (unsigned char *buffer, int bufferSize, int writeFlag, void *opaque,
                   int (*readPacket)(void *opaque, uint8_t *buf, int size),
                   int (*writePacket)(void *opaque, uint8_t *buf, int size),
                   int64_t (*seek)(void *opaque, int64_t offset, int whence)),
                  (buffer, bufferSize, writeFlag, opaque, readPacket, writePacket, seek))
LUMENFRAME_FFMPEG(formatLibrary, void, avio_context_free, (AVIOContext * *context), (context))
LUMENFRAME_FFMPEG(formatLibrary, void, avio_flush, (AVIOContext * context), (context))

LUMENFRAME_FFMPEG(utilLibrary, AVFrame *, av_frame_alloc, (void), ())
LUMENFRAME_FFMPEG(utilLibrary, void, av_frame_free, (AVFrame * *frame), (frame))
LUMENFRAME_FFMPEG(utilLibrary, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
LUMENFRAME_FFMPEG(utilLibrary, int, av_frame_make_writable, (AVFrame * frame), (frame))
LUMENFRAME_FFMPEG(utilLibrary, int, av_dict_set,
                  (AVDictionary * *dictionary, const char *key, const char *value, int flags),
                  (dictionary, key, value, flags))
LUMENFRAME_FFMPEG(utilLibrary, void, av_dict_free, (AVDictionary * *dictionary), (dictionary))
LUMENFRAME_FFMPEG(utilLibrary, int, av_strerror, (int code, char *text, size_t size), (code, text, size))
LUMENFRAME_FFMPEG(utilLibrary, int64_t, av_rescale_q, (int64_t value, AVRational from, AVRational to),
                  (value, from, to))
LUMENFRAME_FFMPEG(utilLibrary, void, av_log_set_level, (int level), (level))
LUMENFRAME_FFMPEG(utilLibrary, void *, av_malloc, (size_t size), (size))
LUMENFRAME_FFMPEG(utilLibrary, void, av_free, (void *pointer), (pointer))
LUMENFRAME_FFMPEG(utilLibrary, void, av_freep, (void *pointer), (pointer))
LUMENFRAME_FFMPEG(utilLibrary, void, av_channel_layout_default, (AVChannelLayout * layout, int channels),
                  (layout, channels))

LUMENFRAME_FFMPEG(scaleLibrary, SwsContext *, sws_getContext,
                  (int sourceWidth, int sourceHeight, enum AVPixelFormat sourceFormat, int width, int height,
                   enum AVPixelFormat format, int flags, SwsFilter *sourceFilter, SwsFilter *filter,
                   const double *parameters),
                  (sourceWidth, sourceHeight, sourceFormat, width, height, format, flags, sourceFilter, filter,
                   parameters))
LUMENFRAME_FFMPEG(scaleLibrary, void, sws_freeContext, (SwsContext * context), (context))
LUMENFRAME_FFMPEG(scaleLibrary, int, sws_setColorspaceDetails,
                  (SwsContext * context, const int inverseTable[4], int sourceRange, const int table[4], int range,
                   int brightness, int contrast, int saturation),
                  (context, inverseTable, sourceRange, table, range, brightness, contrast, saturation))
LUMENFRAME_FFMPEG(scaleLibrary, const int *, sws_getCoefficients, (int colorspace), (colorspace))
LUMENFRAME_FFMPEG(scaleLibrary, int, sws_scale,
                  (SwsContext * context, const uint8_t *const source[], const int sourceStride[], int sliceY,
                   int sliceHeight, uint8_t *const destination[], const int destinationStride[]),
                  (context, source, sourceStride, sliceY, sliceHeight, destination, destinationStride))

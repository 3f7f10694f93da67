/*
 * Remuxes an MP4 packet by packet from one descriptor to another without decoding, and has
 * FFmpeg's muxer put the index in front as it finishes. The output's streams are first set up from
 * the input's; packets then pass in reading order, except that the newest video packet is held
 * back until the next one comes, so that the last can still be lengthened. `rc` carries the first
 * error past the remaining steps to the cleanup, and the result also tells whether reading caused
 * it.
 */
#include "Mp4FastStart.h"

#include "DescriptorIO.h"
#include "RecordingWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>

namespace lumenframe::platform::Mp4FastStart {

namespace {

// The muxer reads its own output back to move the index to the front: through the same descriptor, not
// by the output's name.
int openOutputAgain(AVFormatContext *context, AVIOContext **io, const char *, int flags, AVDictionary **)
{
    // The muxer's second pass needs to read only, so a request to open for writing is refused.
    if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
    *io = DescriptorIO::open(*static_cast<const int *>(context->opaque), false);
    return *io ? 0 : AVERROR(ENOMEM);
}

int closeOutputAgain(AVFormatContext *, AVIOContext *io) { return DescriptorIO::close(&io); }

} // namespace

Result copy(int from, int to, int64_t endFrame)
{
    AVFormatContext *in = avformat_alloc_context();
    AVIOContext *reader = DescriptorIO::open(from, false);
    if (!in || !reader) {
        avformat_free_context(in);
        DescriptorIO::close(&reader);
        return {AVERROR(ENOMEM), false};
    }
    in->pb = reader;
    // With this flag FFmpeg treats `pb` as the caller's: avformat_close_input() leaves it alone,
    // which is why `reader` is closed separately on each way out.
    in->flags |= AVFMT_FLAG_CUSTOM_IO;
    int rc = avformat_open_input(&in, nullptr, nullptr, nullptr);
    // A failed open has already freed `in`, so just the reader is left to close.
    if (rc < 0) {
        DescriptorIO::close(&reader);
        return {rc, true};
    }
    AVFormatContext *out = nullptr;
    rc = avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr);
    if (rc < 0) {
        avformat_close_input(&in);
        DescriptorIO::close(&reader);
        return {rc, false};
    }
    out->opaque = &to;
    out->io_open = openOutputAgain;
    out->io_close2 = closeOutputAgain;
    for (unsigned i = 0; i < in->nb_streams && rc >= 0; ++i) {
        AVStream *s = avformat_new_stream(out, nullptr);
        if (!s) {
            rc = AVERROR(ENOMEM);
            break;
        }
        rc = avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
        // The tag belongs to the source container; zero lets the MP4 muxer pick its own.
        s->codecpar->codec_tag = 0;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) s->codecpar->frame_size = RecordingWriter::audioChunk;
        // Only a wish: writing the header may change the output's time base, so each packet is
        // rescaled below.
        s->time_base = in->streams[i]->time_base;
        s->avg_frame_rate = in->streams[i]->avg_frame_rate;
        s->r_frame_rate = in->streams[i]->r_frame_rate;
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    if (rc >= 0 && !(out->pb = DescriptorIO::open(to, true))) rc = AVERROR(ENOMEM);
    if (rc >= 0) rc = avformat_write_header(out, &options);
    av_dict_free(&options);
    // Kept apart from `rc`, which may turn negative later: a trailer may be written only after a
    // header that succeeded.
    bool headerWritten = rc >= 0;
    AVPacket *packet = av_packet_alloc();
    AVPacket *lastVideo = nullptr;
    bool readFailed = false;
    while (rc >= 0) {
        const int read = av_read_frame(in, packet);
        // Only the end of the file ends the copy. Any other error would cut the recording short, and so
        // would an end the demuxer reports after its reader failed.
        if (read == AVERROR_EOF && !(in->pb && in->pb->error < 0)) break;
        if (read < 0) {
            rc = read == AVERROR_EOF ? in->pb->error : read;
            readFailed = true;
            break;
        }
        AVStream *src = in->streams[packet->stream_index];
        AVStream *dst = out->streams[packet->stream_index];
        av_packet_rescale_ts(packet, src->time_base, dst->time_base);
        packet->pos = -1;
        if (src->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The picture held so far was not the last, so it goes out with its own duration.
            // Should that fail, the new one is still cloned, but the loop ends and it is freed
            // unwritten.
            if (lastVideo) rc = av_interleaved_write_frame(out, lastVideo);
            av_packet_free(&lastVideo);
            lastVideo = av_packet_clone(packet);
            av_packet_unref(packet);
            continue;
        }
        rc = av_interleaved_write_frame(out, packet);
        av_packet_unref(packet);
    }
    if (lastVideo && rc >= 0) {
        const AVRational base = out->streams[lastVideo->stream_index]->time_base;
        const int64_t endTime = av_rescale_q(endFrame, {1, RecordingPlan::framesPerSecond}, base);
        // With a time base of 1/15360, `endFrame` 90 is 46080; a last picture at 40960 then lasts
        // 5120, ten pictures instead of one. An earlier `endFrame` leaves the demuxer's duration
        // in place.
        lastVideo->duration = std::max(lastVideo->duration, endTime - lastVideo->pts);
        rc = av_interleaved_write_frame(out, lastVideo);
    }
    av_packet_free(&lastVideo);
    av_packet_free(&packet);
    if (headerWritten) {
        // Written after a copy error too, so that the muxer finishes its work, but the earlier
        // error is the one reported. The index is moved here, through openOutputAgain(), so `to`
        // and `out->pb` must still be open.
        const int trailer = av_write_trailer(out);
        if (rc >= 0) rc = trailer;
    }
    if (out->pb) {
        const int closed = DescriptorIO::close(&out->pb);
        if (rc >= 0 && closed < 0) rc = closed;
    }
    avformat_free_context(out);
    avformat_close_input(&in);
    DescriptorIO::close(&reader);
    return {std::min(rc, 0), readFailed};
}

} // namespace lumenframe::platform::Mp4FastStart

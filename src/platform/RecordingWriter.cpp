#include "RecordingWriter.h"
#include "RecordingWriterEncoder.h"

#include "DescriptorIO.h"
#include "FFmpegError.h"
#include "FFmpegLibraries.h"
#include "FileError.h"
#include "FileNaming.h"
#include "Mp4FastStart.h"
#include "TempFile.h"
#include "recording/RecordingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe::platform {

int64_t steadyNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

using namespace WriterTiming;

// Chunks (about two seconds) of sound that may wait for pictures to reach them. Past that the oldest is
// written anyway: pictures that stop coming for so long must not hold the sound out of the file, though
// the sound may then run on past the file's end by that much.
constexpr size_t audioHeldAtMost = 4 * RecordingWriter::audioWindow;

// The picture index on the 30 fps grid of a time after the first picture.
int64_t frameIndex(int64_t sinceFirst) { return (sinceFirst * RecordingPlan::framesPerSecond + second / 2) / second; }

} // namespace

RecordingWriter::RecordingWriter(CreatedFile file, RecordingPlan plan, bool audio)
    : m_path(file.path()), m_plan(plan), m_hasAudio(audio), m_file(std::move(file))
{
    QString missing;
    if (!FFmpegLibraries::load(&missing))
        throw RecordingError::writer(QStringLiteral("the video libraries couldn't be opened (%1)").arg(missing));
    m_encoder = std::make_unique<Encoder>();
    // The libraries' own chatter stays out of the application's output; errors reach us as codes.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    Encoder &e = *m_encoder;
    int rc = avformat_alloc_output_context2(&e.format, nullptr, "mp4", m_path.toUtf8().constData());
    if (rc < 0) throw RecordingError::writer(FFmpegError::text(rc));

    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) throw RecordingError::writer(QStringLiteral("video isn't supported"));
    e.video = avcodec_alloc_context3(h264);
    e.video->width = plan.width;
    e.video->height = plan.height;
    e.video->pix_fmt = AV_PIX_FMT_YUV420P;
    e.video->time_base = {1, RecordingPlan::framesPerSecond};
    e.video->framerate = {RecordingPlan::framesPerSecond, 1};
    e.video->bit_rate = plan.videoBitrate;
    e.video->gop_size = keyFrameInterval;
    e.video->max_b_frames = 0;
    e.video->thread_count = 2;
    e.video->profile = FF_PROFILE_H264_HIGH;
    e.video->color_primaries = AVCOL_PRI_BT709;
    e.video->color_trc = AVCOL_TRC_BT709;
    e.video->colorspace = AVCOL_SPC_BT709;
    e.video->color_range = AVCOL_RANGE_MPEG;
    e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *videoOptions = nullptr;
    av_dict_set(&videoOptions, "preset", "veryfast", 0);
    av_dict_set(&videoOptions, "profile", "high", 0);
    // No look-ahead: each picture's packet comes out at once, so the file on disk trails the screen by
    // a fraction of a second, not by the encoder's queue.
    av_dict_set(&videoOptions, "tune", "zerolatency", 0);
    // A picture marked as a key frame must become one the player can start from.
    av_dict_set(&videoOptions, "forced-idr", "1", 0);
    // Key frames come where the two-second rule puts them and nowhere else: the encoder's own at scene
    // changes would move where the next one is due.
    av_dict_set(&videoOptions, "sc_threshold", "0", 0);
    rc = avcodec_open2(e.video, h264, &videoOptions);
    av_dict_free(&videoOptions);
    if (rc < 0) throw RecordingError::writer(QStringLiteral("video isn't supported"));
    e.videoStream = avformat_new_stream(e.format, nullptr);
    if (!e.videoStream || avcodec_parameters_from_context(e.videoStream->codecpar, e.video) < 0)
        throw RecordingError::writer(QStringLiteral("video isn't supported"));
    e.videoStream->time_base = e.video->time_base;
    e.videoStream->avg_frame_rate = e.video->framerate;

    if (audio) {
        const AVCodec *aac = avcodec_find_encoder_by_name("aac");
        if (!aac) throw RecordingError::writer(QStringLiteral("audio isn't supported"));
        e.audio = avcodec_alloc_context3(aac);
        e.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        e.audio->sample_rate = audioSampleRate;
        av_channel_layout_default(&e.audio->ch_layout, 1);
        e.audio->bit_rate = RecordingPlan::audioBitrate;
        e.audio->time_base = {1, audioSampleRate};
        e.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(e.audio, aac, nullptr) < 0 || e.audio->frame_size != audioChunk)
            throw RecordingError::writer(QStringLiteral("audio isn't supported"));
        e.audioStream = avformat_new_stream(e.format, nullptr);
        if (!e.audioStream || avcodec_parameters_from_context(e.audioStream->codecpar, e.audio) < 0)
            throw RecordingError::writer(QStringLiteral("audio isn't supported"));
        e.audioStream->time_base = e.audio->time_base;
        e.audioFrame = av_frame_alloc();
        e.audioFrame->format = AV_SAMPLE_FMT_FLTP;
        e.audioFrame->sample_rate = audioSampleRate;
        e.audioFrame->nb_samples = audioChunk;
        av_channel_layout_default(&e.audioFrame->ch_layout, 1);
        if (av_frame_get_buffer(e.audioFrame, 0) < 0)
            throw RecordingError::writer(QStringLiteral("audio isn't supported"));
    }

    if (m_file.descriptor() < 0) throw RecordingError::writer(QStringLiteral("the file isn't open"));
    e.format->pb = DescriptorIO::open(m_file.descriptor(), true);
    if (!e.format->pb) throw RecordingError::writer(QStringLiteral("out of memory"));
    // Every packet reaches the file at once and a fragment closes every second: a killed process leaves
    // a file that plays up to its last fragment.
    e.format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    // The interleaver must not hold video back for long when the microphone lags.
    e.format->max_interleave_delta = AV_TIME_BASE;
    AVDictionary *muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set(&muxOptions, "frag_duration", "1000000", 0);
    rc = avformat_write_header(e.format, &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) throw RecordingError::writer(FFmpegError::text(rc));
    e.headerWritten = true;

    e.packet = av_packet_alloc();
    for (int i = 0; i < poolSize; ++i) {
        AVFrame *frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = plan.width;
        frame->height = plan.height;
        frame->color_primaries = AVCOL_PRI_BT709;
        frame->color_trc = AVCOL_TRC_BT709;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_range = AVCOL_RANGE_MPEG;
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            throw RecordingError::writer(QStringLiteral("out of memory"));
        }
        m_free.push_back(frame);
    }
    m_thread = std::thread([this] { run(); });
}

RecordingWriter::~RecordingWriter()
{
    bool closed;
    {
        std::lock_guard lock(m_mutex);
        closed = m_closed;
    }
    if (!closed && m_thread.joinable()) cancel();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    for (AVFrame *frame : m_free)
        av_frame_free(&frame);
}

void RecordingWriter::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void RecordingWriter::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

AVFrame *RecordingWriter::takeFrame()
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_free.empty()) {
        ++m_dropped;
        return nullptr;
    }
    AVFrame *frame = m_free.back();
    m_free.pop_back();
    return frame;
}

int RecordingWriter::droppedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void RecordingWriter::startAt(int64_t time)
{
    post([this, time] {
        Encoder &e = *m_encoder;
        if (!e.firstTime) e.firstTime = time;
    });
}

void RecordingWriter::appendVideo(AVFrame *frame, int64_t time)
{
    post([this, frame, time] {
        encodeVideo(frame, time);
        std::lock_guard lock(m_mutex);
        m_free.push_back(frame);
    });
}

void RecordingWriter::appendAudio(std::vector<float> samples, int64_t time)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
    }
    post([this, samples = std::move(samples), time] { encodeAudio(samples, time); });
}

void RecordingWriter::fail(const QString &reason)
{
    Encoder &e = *m_encoder;
    if (e.failed) return;
    e.failed = true;
    e.failure = reason;
    if (onFailure) onFailure(reason);
}

void RecordingWriter::encodeVideo(AVFrame *frame, int64_t time)
{
    Encoder &e = *m_encoder;
    if (e.closed || e.failed || m_cancelled) return;
    if (!e.firstTime) e.firstTime = time;
    // The first picture holds the screen from the timeline's start until the next one.
    const int64_t index = e.lastIndex < 0 ? 0 : frameIndex(time - *e.firstTime);
    if (index <= e.lastIndex) return;
    // Key frames are held in time, not in pictures: pictures can be skipped (a busy machine, a slow grab),
    // so the first picture two seconds or more after the last key frame becomes one. Nothing is added
    // where pictures are missing: the file holds the pictures the screen gave, and no others.
    if (!sendVideo(frame, index, index - e.lastKeyIndex >= keyFrameInterval)) return;
    // The sound up to the end of this picture is in the file for sure.
    releaseAudio((index + 1) * samplesPerPicture, audioHeldAtMost);
}

bool RecordingWriter::sendVideo(AVFrame *frame, int64_t index, bool key)
{
    Encoder &e = *m_encoder;
    frame->pts = index;
    frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key) e.lastKeyIndex = index;
    int rc = avcodec_send_frame(e.video, frame);
    if (rc < 0) {
        fail(FFmpegError::text(rc));
        return false;
    }
    e.lastIndex = index;
    while ((rc = avcodec_receive_packet(e.video, e.packet)) >= 0) {
        e.packet->stream_index = e.videoStream->index;
        if (e.pendingVideo && !writePendingVideo(e.packet->pts - e.pendingVideo->pts)) {
            av_packet_unref(e.packet);
            return false;
        }
        e.pendingVideo = av_packet_clone(e.packet);
        av_packet_unref(e.packet);
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        fail(FFmpegError::text(rc));
        return false;
    }
    return true;
}

bool RecordingWriter::writePendingVideo(int64_t duration)
{
    Encoder &e = *m_encoder;
    e.pendingVideo->duration = duration;
    av_packet_rescale_ts(e.pendingVideo, e.video->time_base, e.videoStream->time_base);
    const int written = av_interleaved_write_frame(e.format, e.pendingVideo);
    av_packet_free(&e.pendingVideo);
    if (written < 0) fail(FFmpegError::text(written));
    return written >= 0;
}

void RecordingWriter::encodeAudio(const std::vector<float> &samples, int64_t time)
{
    Encoder &e = *m_encoder;
    if (e.closed || m_cancelled) return;
    if (!e.audio || !e.firstTime || e.failed || int(samples.size()) != audioChunk) return;
    // Where the chunk belongs on the sound track by the clock. The track itself stays gapless (a gap
    // in an MP4 sound track plays as nothing and shifts everything after it): the chunk goes right
    // after the previous one. A chunk's time is never early, only late when its read was held up, so
    // the clock corrects the track only where it is sure: one chunk placed more than a chunk after its
    // time means the track runs late (the chunk is dropped); every chunk of the last window placed more
    // than a chunk before its time means sound went missing (silence fills in). Late reads alone move
    // nothing, so the track stays within about a chunk of the clock however the threads are scheduled.
    const int64_t byClock = (time - *e.firstTime) * audioSampleRate / second;
    if (!e.audioStarted) {
        // The fragmented file puts a track's first packet at the file's start, whatever its time, and the
        // encoder's first packet, its start-up, lies a chunk before the first chunk. So the track begins with
        // that packet at the file's start and its chunks lie on a grid from one chunk in: the first goes to the
        // grid point nearest its time, silence filling in before it; one nearest the file's start has no place
        // and is left out. A start-up packet before the file's start moved every picture but the first by up
        // to a chunk, or the sound when the pictures were written first; one after it left a gap that a
        // player running the samples on from the first packet closes, playing the sound early.
        const int64_t place = (byClock + audioChunk / 2) / audioChunk * audioChunk;
        if (byClock < 0 || place < audioChunk) return;
        e.audioStarted = true;
        for (e.audioNext = audioChunk; e.audioNext < place; e.audioNext += audioChunk)
            e.audioHeld.push_back({{}, e.audioNext});
    }
    const int64_t drift = byClock - e.audioNext;
    if (drift < -audioChunk) return;
    e.audioDrift[size_t(e.audioPlaced % audioWindow)] = drift;
    ++e.audioPlaced;
    int64_t missing = 0;
    if (e.audioPlaced >= audioWindow) {
        const int64_t least = *std::min_element(e.audioDrift.begin(), e.audioDrift.end());
        if (least > audioChunk) missing = least / audioChunk;
    }
    if (missing > 0) {
        for (int64_t i = 0; i < missing; ++i) {
            e.audioHeld.push_back({{}, e.audioNext});
            e.audioNext += audioChunk;
        }
        // The window measured the track before it moved: it starts over.
        e.audioPlaced = 0;
    }
    e.audioHeld.push_back({samples, e.audioNext});
    e.audioNext += audioChunk;
    releaseAudio((e.lastIndex + 1) * samplesPerPicture, audioHeldAtMost);
}

void RecordingWriter::releaseAudio(int64_t until, size_t keep)
{
    Encoder &e = *m_encoder;
    while (!e.audioHeld.empty() && !e.failed && (e.audioHeld.front().at < until || e.audioHeld.size() > keep)) {
        const Encoder::HeldAudio held = std::move(e.audioHeld.front());
        e.audioHeld.pop_front();
        if (av_frame_make_writable(e.audioFrame) < 0) return;
        auto *dst = reinterpret_cast<float *>(e.audioFrame->data[0]);
        if (held.samples.empty())
            std::fill(dst, dst + audioChunk, 0.0f);
        else
            std::memcpy(dst, held.samples.data(), sizeof(float) * audioChunk);
        e.audioFrame->pts = held.at;
        int rc = avcodec_send_frame(e.audio, e.audioFrame);
        if (rc < 0) return fail(FFmpegError::text(rc));
        while ((rc = avcodec_receive_packet(e.audio, e.packet)) >= 0) {
            e.packet->stream_index = e.audioStream->index;
            av_packet_rescale_ts(e.packet, e.audio->time_base, e.audioStream->time_base);
            rc = av_interleaved_write_frame(e.format, e.packet);
            if (rc < 0) return fail(FFmpegError::text(rc));
        }
    }
}

int64_t RecordingWriter::endIndex(std::optional<int64_t> end) const
{
    const Encoder &e = *m_encoder;
    // The stop time unless it lies ten minutes or more after the last picture; never before the last
    // picture's own end.
    int64_t index = e.lastIndex + 1;
    if (end) {
        const int64_t stopIndex = frameIndex(*end - *e.firstTime);
        const int64_t lastTime = *e.firstTime + e.lastIndex * second / RecordingPlan::framesPerSecond;
        const int64_t after = *end - lastTime;
        if (after > 0 && after < int64_t(RecordingPlan::maxDuration) * second) index = std::max(index, stopIndex);
    }
    return index;
}

int64_t RecordingWriter::endTime(int64_t end)
{
    std::promise<int64_t> promise;
    std::future<int64_t> result = promise.get_future();
    post([this, end, &promise] {
        const Encoder &e = *m_encoder;
        if (!e.firstTime || e.lastIndex < 0)
            promise.set_value(end);
        else
            promise.set_value(*e.firstTime + endIndex(end) * second / RecordingPlan::framesPerSecond);
    });
    return result.get();
}

int64_t RecordingWriter::soundNeededUntil(int64_t end) { return end + int64_t(audioChunk) * second / audioSampleRate; }

} // namespace lumenframe::platform

#pragma once

// What the recording writer's thread holds while it writes: the muxer, the two encoders and where each
// track stands. Shared by the writer's encoding and finishing code only.

#include "DescriptorIO.h"
#include "FFmpegLibraries.h"
#include "RecordingWriter.h"

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace lumenframe::platform::WriterTiming {

inline constexpr int64_t second = 1000000000;
inline constexpr int keyFrameInterval = 2 * RecordingPlan::framesPerSecond;
// Sound samples in one picture interval: where the pictures end on the sound track.
inline constexpr int64_t samplesPerPicture = RecordingWriter::audioSampleRate / RecordingPlan::framesPerSecond;

} // namespace lumenframe::platform::WriterTiming

namespace lumenframe::platform {

struct RecordingWriter::Encoder {
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVPacket *packet = nullptr;
    // The newest video packet is held back until the next one (or the end) gives its duration, so
    // a screen that stays still at the end keeps its length.
    AVPacket *pendingVideo = nullptr;
    AVFrame *audioFrame = nullptr;
    bool headerWritten = false;
    // Set on the writer thread by finish or cancel; appends queued after that are dropped.
    bool closed = false;
    bool failed = false;
    QString failure;

    std::optional<int64_t> firstTime;
    int64_t lastIndex = -1;
    int64_t lastKeyIndex = -WriterTiming::keyFrameInterval;
    // The sound track's next sample, and whether it has begun.
    int64_t audioNext = 0;
    bool audioStarted = false;
    // How far the clock put the last chunks ahead of their place on the track (samples), and how many
    // chunks were placed since the track last moved.
    std::array<int64_t, audioWindow> audioDrift{};
    int audioPlaced = 0;
    // Sound placed on the track but not encoded yet (no samples: silence), oldest first. Sound that lies
    // past the pictures waits for them: the file may end before it, when a stop is handled late and the
    // microphone reads on meanwhile, and an encoded chunk cannot be taken back.
    struct HeldAudio {
        std::vector<float> samples;
        int64_t at = 0;
    };
    std::deque<HeldAudio> audioHeld;

    ~Encoder()
    {
        av_frame_free(&audioFrame);
        av_packet_free(&pendingVideo);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            DescriptorIO::close(&format->pb);
            avformat_free_context(format);
        }
    }
};

} // namespace lumenframe::platform

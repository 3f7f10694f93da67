#pragma once

// How the writer's tests hand it pictures and sound, as the recorder's sources would.

#include "WriterTime.h"

#include "CreatedFile.h"
#include "RecordingWriter.h"

#include <QTemporaryDir>

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace lumenframe::test {

using platform::RecordingWriter;
using writerTime::second;

// An empty file, as the recording controller creates it before the recorder starts.
inline CreatedFile emptyFile(const QTemporaryDir &dir, const QString &name = QStringLiteral("rec.mp4"))
{
    return CreatedFile::create(dir.filePath(name));
}

// Hands the writer `count` pictures at 30 fps from `origin` (a moving bar, so every picture differs),
// waiting for a free picture as a real source would not: tests want every picture written.
inline void feedPictures(RecordingWriter &writer, int64_t origin, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        AVFrame *frame = nullptr;
        while (!(frame = writer.takeFrame()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        av_frame_make_writable(frame);
        // Noise: the encoder spends the whole bit rate on it, as on a busy screen.
        uint32_t seed = uint32_t(i) * 2654435761u + 1;
        for (int y = 0; y < frame->height; ++y) {
            uint8_t *row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = uint8_t(16 + (seed >> 24) % 220);
            }
        }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < frame->height / 2; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, frame->width / 2);
        writer.appendVideo(frame, origin + int64_t(i) * second / 30);
    }
}

inline void feedSound(RecordingWriter &writer, int64_t from, double seconds, double frequency = 440)
{
    const int chunks = int(seconds * RecordingWriter::audioSampleRate / RecordingWriter::audioChunk);
    for (int c = 0; c < chunks; ++c) {
        std::vector<float> samples(RecordingWriter::audioChunk);
        for (int i = 0; i < RecordingWriter::audioChunk; ++i)
            samples[i] = 0.3f * std::sin((c * RecordingWriter::audioChunk + i) * 2 * M_PI * frequency / 48000);
        writer.appendAudio(std::move(samples),
                           from + int64_t(c) * RecordingWriter::audioChunk * second / RecordingWriter::audioSampleRate);
    }
}

} // namespace lumenframe::test

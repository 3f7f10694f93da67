#pragma once

// The units the writer's tests count in: nanoseconds on the monotonic clock, and the sound track's
// samples and chunks.

#include "RecordingWriter.h"

#include <cstdint>

namespace lumenframe::test::writerTime {

constexpr int64_t second = 1000000000;
constexpr int64_t ms = 1000000;
constexpr int rate = platform::RecordingWriter::audioSampleRate;
constexpr int chunk = platform::RecordingWriter::audioChunk;
// How long a chunk of sound lasts.
constexpr int64_t chunkTime = int64_t(chunk) * second / rate;

} // namespace lumenframe::test::writerTime

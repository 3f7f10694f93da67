#pragma once

// The finished recording's last step: a copy of its fragmented MP4 with the index at the front, so a
// player or a browser starts it before it has all of it.

#include <QString>

#include <cstdint>

namespace lumenframe::platform::Mp4FastStart {

// Copies the MP4 at `from` (any path FFmpeg opens, /proc/self/fd/N included) into a new file `to`, stream
// copy only. The video's last picture lasts until `endFrame`, a picture index at 30 per second: the
// fragments keep that length, but the demuxer reports only one picture's duration for the last sample.
// FFmpeg's error code (negative) or 0.
int copy(const QString &from, const QString &to, int64_t endFrame);

} // namespace lumenframe::platform::Mp4FastStart

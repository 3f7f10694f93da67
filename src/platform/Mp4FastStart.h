#pragma once

// The finished recording's last step: a copy of its fragmented MP4 with the index at the front, so a
// player or a browser starts it before it has all of it.

#include <QString>

#include <cstdint>

namespace lumenframe::platform::Mp4FastStart {

struct Result {
    // FFmpeg's error code (negative), or 0 when `to` is a whole copy.
    int error = 0;
    // The error came from reading `from`: what was copied ends early, though the source may be whole.
    bool reading = false;
};

// Copies the MP4 open for reading at `from` into the empty file open for reading and writing at `to`,
// stream copy only, through those descriptors alone (`from` may be a pipe or a socket). The video's last picture
// lasts until `endFrame`, a picture index at 30 per second: the fragments keep that length, but the
// demuxer reports only one picture's duration for the last sample. On an error `to` may hold part of a
// copy. Both descriptors stay open.
Result copy(int from, int to, int64_t endFrame);

} // namespace lumenframe::platform::Mp4FastStart

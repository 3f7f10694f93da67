#pragma once

// What the user reads of an FFmpeg error code.

#include <QString>

namespace lumenframe::platform::FFmpegError {

// "the disk is full" for a full disk or quota (the one failure a user can act on), else FFmpeg's own
// text.
QString text(int code);

} // namespace lumenframe::platform::FFmpegError

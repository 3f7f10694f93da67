/*
 * Turns an FFmpeg error code into readable text, with one shared message for three system errors
 * about space.
 */
#include "FFmpegError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace lumenframe::platform::FFmpegError {

QString text(int code)
{
    if (code == AVERROR(ENOSPC) || code == AVERROR(EFBIG) || code == AVERROR(EDQUOT))
        return QStringLiteral("the disk is full");
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // For an unknown code av_strerror still writes a generic text, so its result is not needed.
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace lumenframe::platform::FFmpegError

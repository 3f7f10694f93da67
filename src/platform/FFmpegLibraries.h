#pragma once

// FFmpeg's encoders and MP4 muxer (libavcodec, libavformat) bring about a hundred more libraries with
// them: every codec Debian builds, TLS and network protocols; libavutil brings the video-acceleration
// libraries. Linked into the program, the dynamic loader spent more time on them than the rest of the
// start-up together, for a feature most runs never use. So they are opened when the first recording
// starts: FFmpegLibraries.cpp defines the few functions of theirs the MP4 writer and the frames thread
// call, each handing over to the library's own on its first call.

#include <QString>

namespace lumenframe::platform::FFmpegLibraries {

// Opens the libraries (libavutil, libswscale, libavcodec, libavformat), once; any thread. False, with the reason in
// `error`, when they cannot be opened (not installed, or a version other than the one the program was built with).
bool load(QString *error = nullptr);

} // namespace lumenframe::platform::FFmpegLibraries

#pragma once

// FFmpeg's reading and writing through a descriptor we hold instead of a name: the file stays the one we
// created, whatever its name leads to meanwhile. Each context keeps its own position (pread, pwrite), so
// a reader and a writer over the same descriptor never move each other.

struct AVIOContext;

namespace lumenframe::platform::DescriptorIO {

// A context over the descriptor from its first byte (a pipe or a socket: from what comes next), for writing
// when `write`, else for reading; seekable when the descriptor is. The descriptor stays the caller's. Null
// when out of memory.
AVIOContext *open(int descriptor, bool write);

// Writes out what is buffered and frees the context; the first error it met (FFmpeg's code), or 0.
// Leaves the descriptor open.
int close(AVIOContext **context);

} // namespace lumenframe::platform::DescriptorIO

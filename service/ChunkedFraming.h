#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumenframe::standin {

// Follows a chunked body as it comes off the wire, by the strict HTTP/1.1 grammar: a chunk size is hex
// digits alone (then an extension after ";"), every line ends in CR LF, every chunk's data is followed
// by CR LF, and the body ends with a zero-size chunk, its trailer lines and an empty line. The
// library reads a chunk size with strtoul, which also takes "0x5" and " 5": a sender and the server
// would then disagree on where the body ends.
class ChunkedFraming {
public:
    // The next bytes of the body; false once they break the grammar (and from then on).
    bool feed(std::string_view bytes);
    // The empty line after the last chunk has been read.
    bool finished() const { return m_state == State::Finished; }

private:
    enum class State { SizeLine, Data, DataEnd, TrailerLine, Finished, Broken };

    // Bytes of the line being read; false when it grew too long to be a size or trailer line.
    bool keepLineByte(char byte);
    bool sizeLineEnded();
    bool trailerLineEnded();

    State m_state = State::SizeLine;
    std::string m_line;
    std::uint64_t m_dataLeft = 0;
    // Of the CR LF after a chunk's data.
    int m_dataEndSeen = 0;
};

} // namespace lumenframe::standin

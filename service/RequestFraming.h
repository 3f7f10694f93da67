#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumenframe::standin {

// Reads a request's head as it came off the wire (request line, field lines, the blank line) by the
// strict HTTP/1.1 grammar, before the library's lenient parser is trusted with it. The library drops
// lines it cannot parse (a folded continuation, a line ended by a bare LF) and reads a Content-Length
// such as "0, 34" or "0\0..." by its leading digits: a sender that frames a request one way then gets
// the bytes it meant as a body read as a request of the server's own. Such a head is refused whole.
class RequestFraming {
public:
    // Why `head` cannot be trusted, or nullopt when it is well framed.
    static std::optional<std::string> fault(std::string_view head);
};

} // namespace lumenframe::standin

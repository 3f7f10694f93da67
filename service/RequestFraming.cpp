/*
 * Checks the raw bytes of a request's head in one pass and names the first fault found. Each line
 * is cut at its CRLF; the first is taken as the request line, the rest as fields until the blank
 * line. Fields that decide where the body ends or which host is meant are counted on the way, and
 * the counts are judged only once the whole head has been read.
 */
#include "RequestFraming.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lumenframe::standin {

namespace {

bool isTokenByte(unsigned char c)
{
    // strchr also finds the string's terminating zero, so without the test for 0 a null byte would
    // count as a token byte.
    return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// A field value's bytes: visible characters, spaces, tabs and bytes above ASCII; never a control byte.
bool isValueByte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

std::string_view withoutOuterWhitespace(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

std::optional<std::string> RequestFraming::fault(std::string_view head)
{
    std::size_t lengths = 0, encodings = 0, hosts = 0;
    bool requestLine = true, ended = false, version11 = false;
    std::size_t position = 0;
    while (position < head.size()) {
        // Reached only when bytes are left after the blank line; a head that stops there leaves
        // the loop instead.
        if (ended) return "bytes after the end of the head";
        const std::size_t lineFeed = head.find('\n', position);
        if (lineFeed == std::string_view::npos) return "an unfinished line";
        // The first test also keeps the second from reading before the start when the head begins
        // with a line feed.
        if (lineFeed == position || head[lineFeed - 1] != '\r') return "a line ended by a bare LF";
        // For "Host: a" plus CRLF at position 0, the line feed is at 8, so the line is the 7 bytes
        // before the CR and the next starts at 9.
        const std::string_view line = head.substr(position, lineFeed - 1 - position);
        position = lineFeed + 1;
        if (line.find('\r') != std::string_view::npos) return "a bare CR";
        if (requestLine) {
            requestLine = false;
            if (std::any_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
                return "a control byte in the request line";
            // The suffix with its leading space is 9 characters long. The result matters only for
            // a missing Host, which other versions may leave out.
            version11 = line.size() >= 9 && line.substr(line.size() - 9) == " HTTP/1.1";
            continue;
        }
        if (line.empty()) {
            ended = true;
            continue;
        }
        // A continuation of the line before (obs-fold), or white space ahead of the first field.
        if (line.front() == ' ' || line.front() == '\t') return "a folded header line";
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return "a header line without a name";
        const std::string_view name = line.substr(0, colon);
        // A space is no token byte, so "Content-Length :" is refused here.
        if (!std::all_of(name.begin(), name.end(), isTokenByte)) return "a header name that is not a token";
        const std::string_view value = withoutOuterWhitespace(line.substr(colon + 1));
        if (!std::all_of(value.begin(), value.end(), isValueByte)) return "a control byte in a header value";
        if (equalsIgnoringCase(name, "Content-Length")) {
            ++lengths;
            // all_of is true for an empty value, hence the separate test. Signs fail as well, so
            // "+5" is refused.
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
                return "a Content-Length that is not one number";
        } else if (equalsIgnoringCase(name, "Host")) {
            ++hosts;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            ++encodings;
            if (!equalsIgnoringCase(value, "chunked")) return "a transfer coding other than chunked";
        }
    }
    if (!ended) return "an unfinished head";
    // HTTP/1.1 names the host in exactly one field; two could send the request to two hosts.
    if (hosts > 1 || (hosts == 0 && version11)) return "not exactly one Host";
    // Repeated lengths are refused even when they agree.
    if (lengths > 1 || encodings > 1 || (lengths > 0 && encodings > 0)) return "a body framed more than one way";
    return std::nullopt;
}

} // namespace lumenframe::standin

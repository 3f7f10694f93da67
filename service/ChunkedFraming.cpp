#include "ChunkedFraming.h"

#include <algorithm>
#include <cctype>

namespace lumenframe::standin {

namespace {

// A size line with its extension, or a trailer line; the library bounds its lines by the same.
constexpr std::size_t kMaxLineBytes = 8192;
// Sixteen hex digits fill 64 bits.
constexpr std::size_t kMaxSizeDigits = 16;

bool isLineByte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

} // namespace

bool ChunkedFraming::feed(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        switch (m_state) {
        case State::SizeLine:
        case State::TrailerLine:
            if (!keepLineByte(bytes[at++])) m_state = State::Broken;
            break;
        case State::Data: {
            const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(m_dataLeft, bytes.size() - at));
            m_dataLeft -= taken;
            at += taken;
            if (m_dataLeft == 0) m_state = State::DataEnd;
            break;
        }
        case State::DataEnd:
            if (bytes[at++] != "\r\n"[m_dataEndSeen]) {
                m_state = State::Broken;
                break;
            }
            if (++m_dataEndSeen == 2) {
                m_dataEndSeen = 0;
                m_state = State::SizeLine;
            }
            break;
        case State::Finished:
            // The library reads no further than the body: whatever comes is the next request's.
            return true;
        case State::Broken:
            return false;
        }
    }
    return m_state != State::Broken;
}

bool ChunkedFraming::keepLineByte(char byte)
{
    if (byte != '\n') {
        m_line.push_back(byte);
        return m_line.size() <= kMaxLineBytes;
    }
    if (m_line.empty() || m_line.back() != '\r') return false;
    m_line.pop_back();
    const bool good = m_state == State::SizeLine ? sizeLineEnded() : trailerLineEnded();
    m_line.clear();
    return good;
}

bool ChunkedFraming::sizeLineEnded()
{
    const std::size_t digits =
        std::find_if(m_line.begin(), m_line.end(), [](unsigned char c) { return !std::isxdigit(c); }) - m_line.begin();
    if (digits == 0 || digits > kMaxSizeDigits) return false;
    // After the size only an extension: ";" and what it says, on one line. No white space before it:
    // " 5" and "5 " are read differently by different readers.
    if (digits < m_line.size() && m_line[digits] != ';') return false;
    if (!std::all_of(m_line.begin() + static_cast<std::ptrdiff_t>(digits), m_line.end(),
                     [](unsigned char c) { return isLineByte(c); }))
        return false;
    m_dataLeft = std::stoull(m_line.substr(0, digits), nullptr, 16);
    m_state = m_dataLeft == 0 ? State::TrailerLine : State::Data;
    return true;
}

bool ChunkedFraming::trailerLineEnded()
{
    if (m_line.empty()) {
        m_state = State::Finished;
        return true;
    }
    const std::size_t colon = m_line.find(':');
    return colon != std::string::npos && colon > 0 && m_line.front() != ' ' && m_line.front() != '\t' &&
           std::all_of(m_line.begin(), m_line.end(), [](unsigned char c) { return isLineByte(c); });
}

} // namespace lumenframe::standin

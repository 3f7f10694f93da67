/*
 * Builds the answers and picks apart the requests that the routes handle. Errors go through the
 * JSON sender, so both kinds of answer get the same headers and the same treatment of invalid
 * UTF-8. Form decoding and percent-encoding work byte by byte and know nothing of character sets.
 * Parsers report bad input through their return value, leaving the route to choose the status. The
 * functions share no state; a file being sent owns its descriptor until the transfer ends.
 */
#include "Http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace lumenframe::standin::http {

void sendJson(httplib::Response &res, int status, const nlohmann::json &body)
{
    res.status = status;
    // Some of these answers carry tokens, which no cache should keep.
    res.set_header("Cache-Control", "no-store");
    // Some answers echo what a client sent (the request record); bytes that are not UTF-8 there must
    // not turn every later answer into an error.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response &res, int status, const std::string &error, const std::string &description)
{
    nlohmann::json body = {{"error", error}};
    if (!description.empty()) body["error_description"] = description;
    sendJson(res, status, body);
}

void sendHtml(httplib::Response &res, int status, const std::string &html)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // Inline styles are allowed because the image page sets its look in style attributes; scripts
    // fall under the default rule, so inline ones do not run.
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; media-src 'self'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(html, "text/html; charset=utf-8");
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one name or value, already split off at "&" and "=". "%41" becomes 4 * 16 + 1 = 65, the
// letter A.
std::optional<std::string> decodeComponent(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0, while
            // "%41" has size 3 and passes.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

// Splits before decoding, so an escaped "%26" or "%3D" stays inside its value. "a=1&&b" gives a
// with "1" and b with an empty value, the empty piece being skipped. An empty body gives an empty
// list, not nullopt.
std::optional<FormFields> decodeForm(const std::string &body)
{
    FormFields fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string piece = body.substr(start, end - start);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            auto name = decodeComponent(piece.substr(0, eq));
            auto value = decodeComponent(eq == std::string::npos ? std::string() : piece.substr(eq + 1));
            if (!name || !value) return std::nullopt;
            fields.emplace_back(std::move(*name), std::move(*value));
        }
        start = end + 1;
    }
    return fields;
}

// The first value wins. duplicate is only ever set to true, so the caller must start it at false.
std::optional<std::string> field(const FormFields &fields, const std::string &name, bool *duplicate)
{
    std::optional<std::string> found;
    for (const auto &[key, value] : fields) {
        if (key != name) continue;
        if (found && duplicate) *duplicate = true;
        if (!found) found = value;
    }
    return found;
}

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Works on bytes, so a character of two UTF-8 bytes becomes two escapes. A space becomes "%20",
// not "+".
std::string percentEncode(const std::string &text, bool (*keep)(unsigned char))
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// One pass over the input, so the "&" of an entity just written is not escaped again. Both quote
// characters are covered, so the result also fits in a quoted attribute.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> bearerToken(const httplib::Request &req)
{
    if (!req.has_header("Authorization")) return std::nullopt;
    const std::string value = req.get_header_value("Authorization");
    // Seven is the length of "bearer " with its space. "Bearer abc" gives "abc"; a bare "Bearer"
    // is too short and gives an empty string, which callers can still tell from a missing header.
    if (value.size() < 7) return std::string();
    std::string scheme = value.substr(0, 7);
    for (char &c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return std::string();
    std::string token = value.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
}

std::string mediaType(const std::string &contentType)
{
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (char &c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// With "/cb?x=1" the first item is joined by "&", with "/cb" by "?", and later ones by "&". No
// items leave the URI unchanged.
std::string appendQuery(const std::string &uri, const FormFields &items)
{
    std::string out = uri;
    char separator = uri.find('?') == std::string::npos ? '?' : '&';
    for (const auto &[name, value] : items) {
        out.push_back(separator);
        out += percentEncode(name) + "=" + percentEncode(value);
        separator = '&';
    }
    return out;
}

bool discardBody(const httplib::Request &req, const httplib::ContentReader &reader)
{
    if (req.is_multipart_form_data())
        return reader([](const httplib::MultipartFormData &) { return true; },
                      [](const char *, std::size_t) { return true; });
    return reader([](const char *, std::size_t) { return true; });
}

bool isSafeId(const std::string &id)
{
    if (id.empty() || id.size() > 64) return false;
    // Neither "." nor "/" is accepted, so an id cannot be ".." or name another folder.
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

bool sendFile(httplib::Response &res, const std::filesystem::path &path, const std::string &contentType)
{
    // O_NOFOLLOW refuses a path whose last part is a symbolic link. Type and size are then read
    // from this descriptor, not from the path, so they belong to the very file that is sent.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    res.status = 200;
    res.set_content_provider(
        static_cast<std::size_t>(info.st_size), contentType,
        [fd](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            char buffer[64 * 1024];
            // Sends at most 64 KiB a call: a 150000-byte file goes out as 65536, 65536 and 18928
            // bytes. pread takes the offset from the library, so no file position has to be kept.
            // A read error or an early end of file returns false and stops the transfer.
            const ssize_t n = ::pread(fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
            return n > 0 && sink.write(buffer, static_cast<std::size_t>(n));
        },
        [fd](bool) { ::close(fd); });
    return true;
}

} // namespace lumenframe::standin::http

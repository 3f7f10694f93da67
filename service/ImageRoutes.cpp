// Image uploads: a one-time upload token for an MD5, then the file with that token; the stored image
// is served back at its link.
#include "Crypto.h"
#include "Http.h"
#include "Server.h"
#include "UploadForm.h"

#include <algorithm>

namespace lumenframe::standin {

using nlohmann::json;

namespace {

// Capitals are refused because keepUploadedImage later compares the digest as text, and hex
// digests here are written in lower case.
bool isLowerHexMd5(const std::string &text)
{
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The image's real type from its first bytes; the declared type must agree with it.
std::string sniffImageType(const std::string &bytes)
{
    // The length is tested first, so a file shorter than the signature is not matched. Anything
    // that fits neither signature gives an empty string, which keepUploadedImage answers with 415.
    if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xff\xd8\xff") == 0) return "image/jpeg";
    return {};
}

std::string textPart(const httplib::Request &req, const std::string &name)
{
    // A missing part reads as empty text, so a form without an md5 gets the same answer as one
    // with a malformed md5.
    return req.has_file(name) ? req.get_file_value(name).content : std::string();
}

} // namespace

// An upload passes through these in order: the first route ties a token to an MD5 and an uploader,
// the second trades that token and the file for an id, and the links look the id up in the store.
void StandinServer::addImageRoutes()
{
    addUploadTokenRoute();
    addImageUploadRoute();
    addImageLinks();
}

// The bearer token is optional here; when one is sent it must be good, so an expired sign-in is not
// silently turned into an anonymous upload. Called with the store held.
bool StandinServer::uploaderOf(const httplib::Request &req, httplib::Response &res, std::string &sub)
{
    const auto token = http::bearerToken(req);
    // True with sub untouched means an anonymous upload, so callers pass in an empty string. False
    // means the 401 is already written and the caller must only return.
    if (!token) return true;
    const auto bearer = m_store.bearer(*token);
    if (!bearer) {
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        http::sendJson(res, 401, {{"error", "Your Cairnpost sign-in is no longer valid"}});
        return false;
    }
    // The account belongs to the store, so its sub is copied out while the caller still holds the
    // lock.
    sub = bearer->account->sub;
    return true;
}

void StandinServer::addUploadTokenRoute()
{
    post("/api/v2/get-token/", guarded([this](const httplib::Request &req, httplib::Response &res) {
        if (!req.is_multipart_form_data()) {
            http::sendJson(res, 400, {{"error", "Expected a multipart form"}});
            return;
        }
        const std::string md5 = textPart(req, "md5");
        if (!isLowerHexMd5(md5)) {
            http::sendJson(res, 400, {{"error", "Missing or malformed md5"}});
            return;
        }
        // One copy of the settings serves the whole request, so a change through the control
        // routes cannot mix old and new values in one token.
        const Settings settings = m_settings.get();
        std::string sub;
        {
            std::lock_guard lock(m_store.mutex);
            if (!uploaderOf(req, res, sub)) return;
        }
        const std::string token = crypto::randomToken(24);
        UploadToken record;
        record.md5 = md5;
        record.sub = sub;
        const double now = nowSeconds();
        // A negative wait counts as none. The lifetime starts when the wait ends: at 1000 with a
        // wait of 5 and a lifetime of 60, the token is good from 1005 to 1065.
        record.validAfter = now + std::max(0.0, settings.uploadTokenWait);
        record.expiresAt = record.validAfter + settings.uploadTokenLifetime;
        // Only the token's hash is kept; the upload route hashes what it receives and looks that
        // up.
        m_uploadTokens.add(crypto::sha256Hex(token), record, now);
        // A whole number of seconds is sent as a JSON integer, 5 and not 5.0, while 2.5 stays a
        // fraction.
        json wait = settings.uploadTokenWait;
        if (settings.uploadTokenWait == static_cast<double>(static_cast<std::int64_t>(settings.uploadTokenWait)))
            wait = static_cast<std::int64_t>(settings.uploadTokenWait);
        http::sendJson(res, 200, {{"token", token}, {"token_valid_after_seconds", wait}});
    }), kSmallBodyBytes);
}

// The body limit is given as a lambda, not a number, so it reads maxImageBytes whenever it is
// called instead of fixing the value at registration.
void StandinServer::addImageUploadRoute()
{
    // The form is taken as it arrives: the image goes to a private file beside the uploads, so no
    // upload is ever held whole in memory, however many arrive at once.
    post("/api/v2/upload/", guarded(ReaderHandler([this](const httplib::Request &req, httplib::Response &res,
                                                         const httplib::ContentReader &reader) {
        const Settings settings = m_settings.get();
        // Reads the body to its end before answering. If it did not arrive whole, the connection
        // is closed, because leftover bytes would otherwise be taken for the next request.
        auto readAndRefuse = [&](int status, const std::string &error) {
            if (!http::discardBody(req, reader)) res.set_header("Connection", "close");
            http::sendJson(res, status, {{"error", error}});
        };
        if (!req.is_multipart_form_data()) {
            readAndRefuse(400, "Expected a multipart form");
            return;
        }
        // More than any form with an image we take: read to nowhere, so the client gets the answer.
        if (static_cast<std::int64_t>(req.get_header_value<std::uint64_t>("Content-Length")) >
            settings.maxImageBytes + kFormOverheadBytes) {
            readAndRefuse(413, "File too big");
            return;
        }
        UploadForm form(m_store.imagesDir(), "image", settings.maxImageBytes);
        // The order matters: the form gets its parts through these callbacks, finish() follows the
        // last of them, and only then are its record, size and values read.
        const bool complete = reader([&](const httplib::MultipartFormData &part) { return form.beginPart(part); },
                                     [&](const char *data, std::size_t length) { return form.receive(data, length); });
        form.finish();
        // Noted before any check on the outcome, so broken and oversized uploads show up in the
        // request record too.
        noteForRequestLog({{"parts", form.record()}});
        // Part of the body may still be unread here, so the connection cannot be used again.
        if (!complete) {
            res.set_header("Connection", "close");
            http::sendJson(res, 400, {{"error", "Bad request"}});
            return;
        }
        if (form.oversized()) {
            http::sendJson(res, 413, {{"error", "File too big"}});
            return;
        }
        keepUploadedImage(req, res, form, settings);
    })), [this] { return std::max(m_settings.get().maxImageBytes + kFormOverheadBytes, kMaxReadBodyBytes); });
}

// Checks run from cheap to final: the parts that need no store come before the lock, then the
// sign-in, the token, and the file itself. The lock is then held to the end, so the stored file
// and its record appear together to other requests.
void StandinServer::keepUploadedImage(const httplib::Request &req, httplib::Response &res, UploadForm &form,
                                      const Settings &settings)
{
    const std::string token = form.value("token").value_or(std::string());
    if (token.empty()) {
        http::sendJson(res, 400, {{"error", "Missing token"}});
        return;
    }
    if (!form.hasFile()) {
        http::sendJson(res, 400, {{"error", "Missing image"}});
        return;
    }
    std::lock_guard lock(m_store.mutex);
    std::string sub;
    if (!uploaderOf(req, res, sub)) return;
    const double now = nowSeconds();
    // Unknown, spent, early, late or someone else's: the one answer the client knows to retry.
    const auto spent = m_uploadTokens.take(crypto::sha256Hex(token), sub, now);
    if (!spent) {
        http::sendJson(res, 200, {{"error", "Invalid Token"}});
        return;
    }
    if (form.fileSize() > settings.maxImageBytes) {
        http::sendJson(res, 413, {{"error", "File too big"}});
        return;
    }
    // The token was issued for one MD5, so a different or damaged file is refused even with a good
    // token. The token has been taken by then, so the client needs a new one.
    if (form.fileMd5() != spent->md5) {
        http::sendJson(res, 400, {{"error", "The file doesn't match its md5"}});
        return;
    }
    const std::string type = sniffImageType(form.fileStart());
    // The declared type has to equal the detected one after parameters and case are removed. A
    // JPEG declared as "image/jpg" is refused, since only "image/jpeg" matches.
    if (type.empty() || http::mediaType(form.fileContentType()) != type) {
        http::sendJson(res, 415, {{"error", "Only PNG and JPEG images can be uploaded"}});
        return;
    }
    // Twelve random bytes give 16 base64url characters, which the patterns of the link routes
    // accept.
    const std::string id = crypto::randomToken(12);
    const std::string extension = type == "image/png" ? "png" : "jpg";
    // The file is put in place before its record is added, so a failed store leaves no image entry
    // that points at nothing.
    if (!form.keepAs(m_store.imagesDir() / (id + "." + extension))) {
        http::sendJson(res, 500, {{"error", "The file could not be stored"}});
        return;
    }
    m_store.addImage(id, Image{sub, type, extension, spent->md5, form.fileSize(), now}, m_options.maxAnonymousImages);
    m_store.saveState();
    http::sendJson(res, 200, {{"image", url("/i/" + id + "." + extension)}, {"page", url("/p/" + id)}});
}

void StandinServer::addImageLinks()
{
    // The pattern admits no dot or slash in the id, so the path built from it stays in the images
    // folder.
    m_server->Get(R"(/i/([A-Za-z0-9_-]+)\.(png|jpg))", guarded([this](const httplib::Request &req, httplib::Response &res) {
        const std::string id = req.matches[1], extension = req.matches[2];
        std::string type;
        {
            std::lock_guard lock(m_store.mutex);
            auto it = m_store.state.images.find(id);
            // The right id with the wrong extension answers 404, just like an unknown id.
            if (it == m_store.state.images.end() || it->second.extension != extension) {
                http::sendJson(res, 404, {{"error", "Not found"}});
                return;
            }
            // Copied because the iterator must not be used once the lock is released; the file is
            // then opened without holding up other requests.
            type = it->second.contentType;
        }
        // From the file as the client takes it: a slow reader holds no copy of the image.
        if (!http::sendFile(res, m_store.imagesDir() / (id + "." + extension), type)) {
            // Reached when the record exists but its file cannot be opened, for instance because
            // it was removed after the lookup.
            http::sendJson(res, 404, {{"error", "Not found"}});
            return;
        }
        // Keeps the browser to the stored content type instead of guessing one from the bytes.
        res.set_header("X-Content-Type-Options", "nosniff");
    }));

    m_server->Get(R"(/p/([A-Za-z0-9_-]+))", guarded([this](const httplib::Request &req, httplib::Response &res) {
        const std::string id = req.matches[1];
        std::lock_guard lock(m_store.mutex);
        auto it = m_store.state.images.find(id);
        if (it == m_store.state.images.end()) {
            http::sendJson(res, 404, {{"error", "Not found"}});
            return;
        }
        // The id has passed the route's pattern and the extension is "png" or "jpg", so nothing
        // here needs escaping. Any free text added to this page would have to go through
        // htmlEscape.
        const std::string src = "/i/" + id + "." + it->second.extension;
        http::sendHtml(res, 200,
                       "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Screenshot</title></head>"
                       "<body style=\"margin:0;background:#111\"><img alt=\"Screenshot\" style=\"max-width:100%\" src=\"" +
                           src + "\"></body></html>");
    }));
}

} // namespace lumenframe::standin

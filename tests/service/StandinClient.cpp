/*
 * Plays the application's side of the upload protocols and hands back what the server said at each
 * step, so that tests can judge refusals as well as successes. Each upload is a chain: the first
 * answer yields a token or a link that the next request needs, and a refused first step ends the
 * chain with the later statuses still 0.
 */
#include "StandinClient.h"

#include "Crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace lumenframe::test {

namespace crypto = lumenframe::standin::crypto;
using nlohmann::json;

std::string pngBytes(std::size_t size, char fill)
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // Never shorter than the signature: a size of 3 gives 8 bytes, a size of 100 gives the
    // signature and 92 fill bytes.
    bytes.resize(std::max<std::size_t>(size, 8), fill);
    return bytes;
}

httplib::Headers bearer(const std::string &token) { return {{"Authorization", "Bearer " + token}}; }

Upload uploadImage(httplib::SSLClient &client, const std::string &bytes, const std::string &accessToken,
                   const std::string &contentType, const std::string &announcedMd5)
{
    const httplib::Headers headers = accessToken.empty() ? httplib::Headers{} : bearer(accessToken);
    Upload upload;
    // An announced MD5 goes out as given, which lets a test promise a different file from the one
    // it sends.
    const httplib::MultipartFormDataItems tokenForm = {
        {"md5", announcedMd5.empty() ? crypto::md5Hex(bytes) : announcedMd5, "", ""}};
    auto token = client.Post("/api/v2/get-token/", headers, tokenForm);
    if (!token) throw std::runtime_error("get-token did not answer");
    upload.tokenStatus = token->status;
    // Parsing without exceptions turns a body that is not JSON into a discarded value; `contains`
    // is false on it, so the upload stops here.
    upload.tokenBody = json::parse(token->body, nullptr, false);
    if (token->status != 200 || !upload.tokenBody.contains("token")) return upload;
    const httplib::MultipartFormDataItems form = {
        {"token", upload.tokenBody["token"].get<std::string>(), "", ""},
        {"image", bytes, contentType == "image/png" ? "image.png" : "image.jpg", contentType}};
    auto answer = client.Post("/api/v2/upload/", headers, form);
    if (!answer) throw std::runtime_error("upload did not answer");
    upload.uploadStatus = answer->status;
    upload.uploadBody = json::parse(answer->body, nullptr, false);
    return upload;
}

std::string pathOf(const std::string &link, const std::string &origin)
{
    // The check does not stop the caller: a link with another start is still cut at the origin's
    // length.
    EXPECT_EQ(link.rfind(origin, 0), 0u) << link;
    return link.substr(origin.size());
}

Recording uploadRecording(httplib::SSLClient &client, const std::string &origin, const std::string &accessToken,
                          const std::string &bytes, std::int64_t announced, bool finishFirst)
{
    Recording r;
    const httplib::Headers headers = accessToken.empty() ? httplib::Headers{} : bearer(accessToken);
    auto start =
        client.Post("/api/v4/videos/start", headers,
                    json({{"size", announced < 0 ? static_cast<std::int64_t>(bytes.size()) : announced}}).dump(),
                    "application/json");
    r.startStatus = start->status;
    r.start = json::parse(start->body, nullptr, false);
    if (start->status != 200) return r;
    const json finishBody = {{"id", r.start["id"]}, {"width", 1280}, {"height", 720}, {"duration", 12.5}};
    // With `finishFirst` the file is never sent, not even afterwards, and `putStatus` stays 0.
    if (!finishFirst) {
        // Sent without the bearer header. Its status is only recorded, so finish is asked for even
        // after a refused transfer.
        auto put = client.Put(pathOf(r.start["uploadUrl"], origin), bytes, "video/mp4");
        r.putStatus = put->status;
    }
    auto finish = client.Post("/api/v4/videos/finish", headers, finishBody.dump(), "application/json");
    r.finishStatus = finish->status;
    r.finish = json::parse(finish->body, nullptr, false);
    return r;
}

} // namespace lumenframe::test

// Recording uploads: start (announces the size, returns a one-time storage address), the PUT of the
// file to that address, and finish (returns the page link). Only paid plans may upload recordings.
#include "Crypto.h"
#include "Http.h"
#include "Server.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <utility>

namespace lumenframe::standin {

using nlohmann::json;

// A recording goes from "started" through "uploaded" to "finished", and each route checks that
// state with the store's mutex held. The PUT accepts the first two states, so a file may be sent
// again until finish is called; finish refuses "started", and both watch routes serve only
// "finished".
void StandinServer::addRecordingRoutes()
{
    // Sign-in and plan checks shared by start and finish; the account's sub when both pass.
    auto payingAccount = [this](const httplib::Request &req, httplib::Response &res) -> std::optional<std::string> {
        // Both callers hold the store's mutex here. A request without a token and one whose token
        // the store doesn't know get the same 401.
        const auto token = http::bearerToken(req);
        const auto bearer = token ? m_store.bearer(*token) : std::nullopt;
        if (!bearer) {
            res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
            http::sendJson(res, 401, {{"error", "Sign in to Cairnpost to upload recordings"}});
            return std::nullopt;
        }
        if (!bearer->account->mayUploadRecordings()) {
            http::sendJson(res, m_settings.get().proRefusalStatus,
                           {{"error", "Links for recordings need Cairnpost Pro"}, {"code", "pro-required"}});
            return std::nullopt;
        }
        return bearer->account->sub;
    };
    auto jsonBody = [](const httplib::Request &req, httplib::Response &res) -> std::optional<json> {
        // With exceptions turned off, malformed JSON parses to a discarded value, which is no
        // object, so it gets the same 400 as an array or a bare number. A throwing parse would end
        // in the exception handler's 500 instead.
        json body = json::parse(req.body, nullptr, false);
        if (http::mediaType(req.get_header_value("Content-Type")) != "application/json" || !body.is_object()) {
            http::sendJson(res, 400, {{"error", "Expected a JSON object"}});
            return std::nullopt;
        }
        return body;
    };
    // True when the recording is finished and may be watched; otherwise answers 404. Call with the
    // store's mutex held.
    auto finishedOrNotFound = [this](const std::string &id, httplib::Response &res) {
        // An unknown id and a recording that isn't finished get the same answer, so it doesn't
        // tell whether the id exists.
        const auto it = m_store.state.videos.find(id);
        if (it != m_store.state.videos.end() && it->second.state == "finished") return true;
        http::sendJson(res, 404, {{"error", "Not found"}});
        return false;
    };

    post("/api/v4/videos/start", guarded([this, payingAccount, jsonBody](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(m_store.mutex);
        // The account is checked before the body, so a caller who isn't signed in gets 401 even
        // when the JSON is wrong too.
        const auto sub = payingAccount(req, res);
        if (!sub) return;
        const auto body = jsonBody(req, res);
        if (!body) return;
        const auto size = body->find("size");
        // The test for a missing key must come first, as the later ones read the value. A fraction
        // such as 5.0 and a string such as "5" are refused, and so is 0, so every size stored here
        // is at least 1.
        if (size == body->end() || !size->is_number_integer() || size->get<std::int64_t>() < 1) {
            http::sendJson(res, 400, {{"error", "\"size\" must be a positive whole number"}});
            return;
        }
        if (size->get<std::int64_t>() > m_settings.get().maxRecordingBytes) {
            http::sendJson(res, 413, {{"error", "The recording is too large"}});
            return;
        }
        const std::string id = crypto::randomToken(12);
        // The file's PUT carries no sign-in, so the address itself is the credential.
        const std::string secret = crypto::randomToken(32);
        Video video;
        video.owner = *sub;
        // Only the hash is kept. The secret itself goes out once, in the answer's uploadUrl, and
        // can't be read back from the store.
        video.uploadSecretHash = crypto::sha256Hex(secret);
        video.state = "started";
        video.size = size->get<std::int64_t>();
        video.createdAt = nowSeconds();
        // Stored and saved before the answer is made, so the client doesn't learn the address
        // before its record exists.
        m_store.state.videos[id] = video;
        m_store.saveState();
        http::sendJson(res, 200, {{"id", id}, {"uploadUrl", url("/storage/" + id + "?sig=" + secret)}});
    }), kSmallBodyBytes);

    // The pattern lets neither a dot nor a slash into the id, so the file names built from it
    // below stay inside the videos directory.
    put(R"(/storage/([A-Za-z0-9_-]+))", guarded(ReaderHandler([this](const httplib::Request &req, httplib::Response &res,
                                                                            const httplib::ContentReader &reader) {
        const std::string id = req.matches[1];
        // Refusals still take the body, so the client reads the answer instead of a broken pipe. They
        // take it without holding the store: a body may arrive slowly, and every other route needs it.
        auto refuse = [&](int status, const std::string &error) {
            http::discardBody(req, reader);
            http::sendJson(res, status, {{"error", error}});
        };
        // These two carry the outcome out of the locked block. Other requests may change the
        // recording while the body arrives, so it is looked up again afterwards instead of keeping
        // the iterator.
        std::int64_t announced = 0;
        std::optional<std::pair<int, std::string>> refusal;
        {
            std::lock_guard lock(m_store.mutex);
            auto it = m_store.state.videos.find(id);
            // An unknown id and a wrong signature share one 403. The lookup must be tested first,
            // as the comparison reads the entry's hash.
            if (it == m_store.state.videos.end() || req.get_param_value_count("sig") != 1 ||
                !crypto::constantTimeEquals(crypto::sha256Hex(req.get_param_value("sig")), it->second.uploadSecretHash))
                refusal.emplace(403, "This upload address isn't valid");
            else if (it->second.state == "finished")
                refusal.emplace(409, "This recording is already finished");
            else
                announced = it->second.size;
        }
        if (refusal) {
            refuse(refusal->first, refusal->second);
            return;
        }
        if (http::mediaType(req.get_header_value("Content-Type")) != "video/mp4") {
            refuse(415, "Expected video/mp4");
            return;
        }
        // Received into a private file first; only a complete transfer replaces the recording.
        const auto part = m_store.videosDir() / (id + ".mp4.part." + crypto::randomToken(6));
        // The random suffix gives two transfers to the same address a file each, so they can't mix
        // their bytes. The file lies in the directory of the final one, so that a plain rename can
        // move it there.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        crypto::Md5Stream md5;
        std::int64_t received = 0;
        bool tooLong = false, writeFailed = !out;
        const bool complete = reader([&](const char *data, std::size_t length) {
            received += static_cast<std::int64_t>(length);
            // With 10 bytes announced and two pieces of 6, the first is hashed and written; the
            // second brings the count to 12 and is dropped, as is whatever follows.
            if (received > announced) tooLong = true;
            if (tooLong || writeFailed) return true; // read on, keep nothing
            md5.update(data, length);
            out.write(data, static_cast<std::streamsize>(length));
            if (!out) writeFailed = true;
            return true;
        });
        out.close();
        // Noted before the checks, so refused transfers are logged as well. The count covers all
        // bytes received, the MD5 only those that were kept.
        noteForRequestLog({{"receivedBytes", received}, {"receivedMd5", md5.hexDigest()}});
        std::error_code ignored;
        if (tooLong || !complete || writeFailed || received != announced) {
            std::filesystem::remove(part, ignored);
            // The rest of a body that broke off could be taken for the next request, so the
            // connection ends here.
            if (!complete) res.set_header("Connection", "close");
            if (writeFailed) http::sendJson(res, 500, {{"error", "The file could not be stored"}});
            else if (tooLong) http::sendJson(res, 413, {{"error", "More bytes than the announced size"}});
            else http::sendJson(res, 400, {{"error", "Fewer bytes than the announced size"}});
            return;
        }
        // Another transfer and a finish may have completed while this body arrived. The second
        // look keeps a late file from replacing a recording that is already finished.
        std::lock_guard lock(m_store.mutex);
        auto it = m_store.state.videos.find(id);
        if (it == m_store.state.videos.end() || it->second.state == "finished") {
            std::filesystem::remove(part, ignored);
            http::sendJson(res, 409, {{"error", "This recording is already finished"}});
            return;
        }
        // The file is moved before the state changes, both under the mutex, so finish can't see
        // "uploaded" while the file is still missing. A later upload replaces an earlier one.
        std::filesystem::rename(part, m_store.videosDir() / (id + ".mp4"));
        it->second.state = "uploaded";
        m_store.saveState();
        res.status = 200;
        // The limit is passed as a function, so admit() compares each request with the setting as
        // it stands then.
        res.set_content("{}", "application/json");
    })), [this] { return m_settings.get().maxRecordingBytes; });

    post("/api/v4/videos/finish", guarded([this, payingAccount, jsonBody](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(m_store.mutex);
        const auto sub = payingAccount(req, res);
        if (!sub) return;
        const auto body = jsonBody(req, res);
        if (!body) return;
        auto positive = [&](const char *key) {
            auto it = body->find(key);
            return it != body->end() && it->is_number_integer() && it->get<std::int64_t>() > 0;
        };
        const auto id = body->find("id");
        const auto duration = body->find("duration");
        // Width and height must be whole numbers of at least 1, while the duration may be a
        // fraction or 0.
        if (id == body->end() || !id->is_string() || !positive("width") || !positive("height") ||
            duration == body->end() || !duration->is_number() || !std::isfinite(duration->get<double>()) ||
            duration->get<double>() < 0) {
            http::sendJson(res, 400, {{"error", "Expected \"id\", \"width\", \"height\" and \"duration\""}});
            return;
        }
        auto it = m_store.state.videos.find(id->get<std::string>());
        // Somebody else's recording is answered like an unknown one.
        if (it == m_store.state.videos.end() || it->second.owner != *sub) {
            http::sendJson(res, 404, {{"error", "No such recording"}});
            return;
        }
        // Only "started" is refused, so finish may be repeated: a second call overwrites the
        // dimensions and duration and returns the same page.
        if (it->second.state == "started") {
            http::sendJson(res, 409, {{"error", "The recording's file hasn't arrived"}});
            return;
        }
        it->second.state = "finished";
        it->second.width = (*body)["width"].get<std::int64_t>();
        it->second.height = (*body)["height"].get<std::int64_t>();
        it->second.duration = duration->get<double>();
        m_store.saveState();
        http::sendJson(res, 200, {{"page", url("/v/" + it->first)}});
    }), kSmallBodyBytes);

    m_server->Get(R"(/v/([A-Za-z0-9_-]+))", guarded([this, finishedOrNotFound](const httplib::Request &req, httplib::Response &res) {
        // The id goes into the HTML unescaped, which works because the pattern allows only
        // letters, digits, "-" and "_".
        const std::string id = req.matches[1];
        std::lock_guard lock(m_store.mutex);
        if (!finishedOrNotFound(id, res)) return;
        http::sendHtml(res, 200,
                       "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Recording</title></head>"
                       "<body style=\"margin:0;background:#111\"><video controls style=\"max-width:100%\" src=\"/v/" +
                           id + ".mp4\"></video></body></html>");
    }));

    m_server->Get(R"(/v/([A-Za-z0-9_-]+)\.mp4)", guarded([this, finishedOrNotFound](const httplib::Request &req, httplib::Response &res) {
        const std::string id = req.matches[1];
        {
            // The mutex covers only the state check, not the sending of the file. These routes
            // never take a recording out of "finished", and the PUT refuses to replace one.
            std::lock_guard lock(m_store.mutex);
            if (!finishedOrNotFound(id, res)) return;
        }
        if (!http::sendFile(res, m_store.videosDir() / (id + ".mp4"), "video/mp4"))
            http::sendJson(res, 404, {{"error", "Not found"}});
    }));
}

} // namespace lumenframe::standin

/*
 * Holds the state that can be changed at run time: fault rules, settings and the request log.
 * Faults::add() and Settings::update() check their JSON and throw std::invalid_argument when it is
 * wrong; take() later hands out a matching rule and counts the use. describeRequest() turns a
 * request and its response into a record, which RequestLog::add() numbers so that since() can
 * return just the newer ones. Faults and RequestLog each lock their own list, while Settings has
 * no lock and leaves that to its holder. Notes travel apart from these, in a slot per thread.
 */
#include "Control.h"

#include "Crypto.h"
#include "Http.h"

#include <cmath>
#include <stdexcept>

namespace lumenframe::standin {

using nlohmann::json;

// `remaining` is the count still left, not the one the rule was added with.
json FaultRule::toJson() const
{
    json rule = {{"id", id}, {"path", path}, {"delayMs", delayMs}, {"truncate", truncate}, {"stallMs", stallMs}, {"trickleMs", trickleMs}, {"remaining", remaining}};
    if (!method.empty()) rule["method"] = method;
    if (status) rule["status"] = *status;
    if (!body.empty()) rule["body"] = body;
    if (!contentType.empty()) rule["contentType"] = contentType;
    return rule;
}

// The whole rule is built and checked before the lock is taken, so a spec that throws leaves the
// list and the next id as they were.
int Faults::add(const json &spec)
{
    if (!spec.is_object()) throw std::invalid_argument("a rule is a JSON object");
    FaultRule rule;
    auto path = spec.find("path");
    if (path == spec.end() || !path->is_string() || path->get<std::string>().empty())
        throw std::invalid_argument("\"path\" must be a non-empty string");
    rule.path = path->get<std::string>();
    if (auto it = spec.find("method"); it != spec.end()) {
        if (!it->is_string()) throw std::invalid_argument("\"method\" must be a string");
        rule.method = it->get<std::string>();
    }
    if (auto it = spec.find("status"); it != spec.end()) {
        if (!it->is_number_integer() || it->get<int>() < 100 || it->get<int>() > 599)
            throw std::invalid_argument("\"status\" must be an HTTP status");
        rule.status = it->get<int>();
    }
    if (auto it = spec.find("body"); it != spec.end()) {
        if (it->is_string()) {
            rule.body = it->get<std::string>();
            rule.contentType = "text/plain; charset=utf-8";
        } else {
            rule.body = it->dump();
            rule.contentType = "application/json";
        }
    }
    // Read after "body", so that an explicit type replaces the default chosen there, e.g. for a
    // string that holds HTML.
    if (auto it = spec.find("contentType"); it != spec.end()) {
        if (!it->is_string()) throw std::invalid_argument("\"contentType\" must be a string");
        rule.contentType = it->get<std::string>();
    }
    if (auto it = spec.find("delayMs"); it != spec.end()) {
        if (!it->is_number_integer() || it->get<int>() < 0 || it->get<int>() > 600000)
            throw std::invalid_argument("\"delayMs\" must be 0 to 600000");
        rule.delayMs = it->get<int>();
    }
    if (auto it = spec.find("truncate"); it != spec.end()) {
        if (!it->is_boolean()) throw std::invalid_argument("\"truncate\" must be true or false");
        rule.truncate = it->get<bool>();
    }
    if (auto it = spec.find("stallMs"); it != spec.end()) {
        if (!it->is_number_integer() || it->get<int>() < 0 || it->get<int>() > 600000)
            throw std::invalid_argument("\"stallMs\" must be 0 to 600000");
        rule.stallMs = it->get<int>();
    }
    if (auto it = spec.find("trickleMs"); it != spec.end()) {
        if (!it->is_number_integer() || it->get<int>() < 0 || it->get<int>() > 60000)
            throw std::invalid_argument("\"trickleMs\" must be 0 to 60000");
        rule.trickleMs = it->get<int>();
    }
    if (auto it = spec.find("count"); it != spec.end()) {
        if (!it->is_number_integer() || it->get<int>() < 0) throw std::invalid_argument("\"count\" must be 0 or more");
        rule.remaining = it->get<int>();
    }
    // "body", "contentType" and "stallMs" only shape another effect, so none of them makes a rule
    // by itself.
    if (!rule.status && !rule.truncate && rule.delayMs == 0 && rule.trickleMs == 0)
        throw std::invalid_argument("a rule needs \"status\", \"truncate\", \"delayMs\" or \"trickleMs\"");
    std::lock_guard lock(m_mutex);
    rule.id = m_nextId++;
    m_rules.push_back(rule);
    return rule.id;
}

void Faults::clear()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

json Faults::list() const
{
    std::lock_guard lock(m_mutex);
    json rules = json::array();
    for (const FaultRule &rule : m_rules) rules.push_back(rule.toJson());
    return rules;
}

// Rules are tried in the order they were added, so an earlier match hides later ones until it is
// used up.
std::optional<FaultRule> Faults::take(const std::string &method, const std::string &path)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->method.empty() && it->method != method) continue;
        const bool prefix = it->path.back() == '*';
        const std::string wanted = prefix ? it->path.substr(0, it->path.size() - 1) : it->path;
        if (prefix ? path.rfind(wanted, 0) != 0 : path != wanted) continue;
        // Copied before the countdown, because erase() destroys the element. With `remaining` at
        // 2, the first call returns a rule showing 2 and leaves 1, the second returns 1 and
        // removes it. A rule at 0 skips the countdown and stays.
        FaultRule rule = *it;
        if (it->remaining > 0 && --it->remaining == 0) m_rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

// The names are the ones update() accepts, so the result can be edited and sent back.
json Settings::toJson() const
{
    return {{"accessTokenLifetime", accessTokenLifetime},
            {"codeLifetime", codeLifetime},
            {"authorizationLifetime", authorizationLifetime},
            {"uploadTokenWait", uploadTokenWait},
            {"uploadTokenLifetime", uploadTokenLifetime},
            {"proRefusalStatus", proRefusalStatus},
            {"advertiseOptionalEndpoints", advertiseOptionalEndpoints},
            {"maxImageBytes", maxImageBytes},
            {"maxRecordingBytes", maxRecordingBytes}};
}

// Members are assigned one by one, so a throw halfway leaves the earlier ones changed.
// SettingsBox::update() therefore works on a copy and stores it only once every member has passed.
void Settings::update(const json &changes)
{
    if (!changes.is_object()) throw std::invalid_argument("settings are a JSON object");
    for (auto item = changes.begin(); item != changes.end(); ++item) {
        const std::string key = item.key();
        const json &value = item.value();
        auto number = [&](double &target, double low, double high) {
            // NaN compares false with both bounds, so the range test alone would let it through.
            if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < low ||
                value.get<double>() > high)
                throw std::invalid_argument("\"" + key + "\" is out of range");
            target = value.get<double>();
        };
        auto integer = [&](std::int64_t &target, std::int64_t low, std::int64_t high) {
            // The JSON type counts, not just the value: 402 passes, 402.0 does not.
            if (!value.is_number_integer() || value.get<std::int64_t>() < low || value.get<std::int64_t>() > high)
                throw std::invalid_argument("\"" + key + "\" is out of range");
            target = value.get<std::int64_t>();
        };
        if (key == "accessTokenLifetime") number(accessTokenLifetime, -86400, 86400 * 365);
        else if (key == "codeLifetime") number(codeLifetime, -3600, 3600);
        else if (key == "authorizationLifetime") number(authorizationLifetime, 1, 86400);
        else if (key == "uploadTokenWait") number(uploadTokenWait, -3600, 3600);
        else if (key == "uploadTokenLifetime") number(uploadTokenLifetime, 0, 86400);
        else if (key == "proRefusalStatus") {
            std::int64_t status = 0;
            integer(status, 400, 499);
            proRefusalStatus = static_cast<int>(status);
        } else if (key == "advertiseOptionalEndpoints") {
            if (!value.is_boolean()) throw std::invalid_argument("\"" + key + "\" must be true or false");
            advertiseOptionalEndpoints = value.get<bool>();
        } else if (key == "maxImageBytes") integer(maxImageBytes, 1, 64LL * 1024 * 1024);
        else if (key == "maxRecordingBytes") integer(maxRecordingBytes, 1, 4LL * 1024 * 1024 * 1024);
        else throw std::invalid_argument("unknown setting \"" + key + "\"");
    }
}

// Numbered under the same lock as the insertion, so records stay sorted by "seq". In a log never
// cleared, record 2001 pushes out number 1 and the oldest left is 2.
void RequestLog::add(json record)
{
    std::lock_guard lock(m_mutex);
    record["seq"] = m_next++;
    m_records.push_back(std::move(record));
    // Enough for any one test; older records go.
    while (m_records.size() > 2000) m_records.pop_front();
}

// The bound is exclusive: the last number seen returns just what came after it, and 0 returns
// everything still kept, as numbering starts at 1.
json RequestLog::since(std::int64_t seq) const
{
    std::lock_guard lock(m_mutex);
    json list = json::array();
    for (const json &record : m_records)
        if (record["seq"].get<std::int64_t>() > seq) list.push_back(record);
    return list;
}

// m_next is kept, so a caller holding an older number still gets the new records from since().
void RequestLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

json describeRequest(const httplib::Request &req, const httplib::Response &res)
{
    json record = {{"method", req.method}, {"path", req.path}, {"status", res.status}};
    json names = json::array();
    for (const auto &[name, value] : req.headers) {
        (void)value;
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            names.push_back(name);
    }
    record["headerNames"] = names;
    record["contentType"] = req.get_header_value("Content-Type");
    record["accept"] = req.get_header_value("Accept");
    record["userAgent"] = req.get_header_value("User-Agent");
    const auto bearer = http::bearerToken(req);
    // Tells apart no value, an empty one and a token, and records only which of the three it was.
    record["authorization"] = !bearer ? "none" : bearer->empty() ? "other" : "bearer";
    record["bodyBytes"] = req.body.size();

    const std::string type = http::mediaType(req.get_header_value("Content-Type"));
    if (type == "multipart/form-data") {
        json parts = json::array();
        for (const auto &[name, part] : req.files) {
            json item = {{"name", name}, {"size", part.content.size()}};
            if (!part.filename.empty()) {
                item["filename"] = part.filename;
                item["contentType"] = part.content_type;
                item["md5"] = crypto::md5Hex(part.content);
            } else if (name == "md5") {
                item["value"] = part.content; // a fingerprint, not a secret
            }
            parts.push_back(item);
        }
        record["parts"] = parts;
    } else if (type == "application/x-www-form-urlencoded") {
        // Only the fields that carry no credential.
        json fields = json::object();
        // A body that can't be decoded leaves an empty object. Fields not named here keep only
        // their length: a 43-character code becomes "(43 characters)".
        if (auto form = http::decodeForm(req.body)) {
            for (const auto &[name, value] : *form) {
                if (name == "grant_type" || name == "client_id" || name == "redirect_uri" || name == "token_type_hint" ||
                    name == "scope")
                    fields[name] = value;
                else
                    fields[name] = "(" + std::to_string(value.size()) + " characters)";
            }
        }
        record["form"] = fields;
    } else if (type == "application/json" && req.path.rfind("/api/v4/videos/", 0) == 0) {
        // With exceptions off, malformed text yields a discarded value, which has no JSON form to
        // write out; null takes its place.
        record["json"] = json::parse(req.body, nullptr, false);
        if (record["json"].is_discarded()) record["json"] = nullptr;
    }
    return record;
}

} // namespace lumenframe::standin

namespace lumenframe::standin {

namespace {
// One slot per thread keeps requests served at the same time apart without a lock.
thread_local nlohmann::json t_note;
}

void noteForRequestLog(const nlohmann::json &note) { t_note = note; }

// Taking the note empties the slot: a thread can serve many requests, and the next one must not
// inherit this note.
nlohmann::json takeRequestNote()
{
    nlohmann::json note = std::move(t_note);
    t_note = nlohmann::json();
    return note;
}

} // namespace lumenframe::standin

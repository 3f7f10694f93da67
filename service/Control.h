#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What tests and people can change at run time through the control endpoint: scripted failures,
// tunable lifetimes and the record of requests received. None of it is kept across a restart.
namespace lumenframe::standin {

// One scripted failure: the next `remaining` requests matching `method` and `path` are delayed,
// answered with `status` and `body` instead of the real answer, and/or cut short.
struct FaultRule {
    int id = 0;
    std::string method;      // empty: any method
    std::string path;        // exact path, or a prefix when it ends in "*"
    std::optional<int> status;
    std::string body;
    std::string contentType;
    int delayMs = 0;
    bool truncate = false;   // send the headers and half the body, then drop the connection
    int stallMs = 0;         // with truncate: wait this long after the half before dropping
    int trickleMs = 0;       // send the answer's body one byte at a time, this long before each
    int remaining = 1;       // 0: until the rules are cleared

    nlohmann::json toJson() const;
};

class Faults {
public:
    // Throws std::invalid_argument with a readable text for a malformed rule.
    int add(const nlohmann::json &rule);
    void clear();
    nlohmann::json list() const;
    // The first rule that matches, counted as used.
    std::optional<FaultRule> take(const std::string &method, const std::string &path);

private:
    mutable std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
    int m_nextId = 1;
};

struct Settings {
    double accessTokenLifetime = 3600;   // seconds, sent as "expires_in"
    double codeLifetime = 60;            // seconds an authorization code can be exchanged
    double authorizationLifetime = 600;  // seconds the sign-in page stays usable
    double uploadTokenWait = 0;          // "token_valid_after_seconds"
    double uploadTokenLifetime = 600;    // seconds an upload token stays good after its wait
    int proRefusalStatus = 402;          // status of the paid-plan refusal ("code": "pro-required")
    bool advertiseOptionalEndpoints = true; // revocation and user-info endpoints in discovery
    std::int64_t maxImageBytes = 10485760;
    std::int64_t maxRecordingBytes = 512LL * 1024 * 1024;

    nlohmann::json toJson() const;
    // Applies the members present; throws std::invalid_argument for a wrong type or value.
    void update(const nlohmann::json &changes);
};

class SettingsBox {
public:
    Settings get() const
    {
        std::lock_guard lock(m_mutex);
        return m_settings;
    }
    void update(const nlohmann::json &changes)
    {
        std::lock_guard lock(m_mutex);
        Settings next = m_settings;
        next.update(changes);
        m_settings = next;
    }
    void reset(const Settings &settings)
    {
        std::lock_guard lock(m_mutex);
        m_settings = settings;
    }

private:
    mutable std::mutex m_mutex;
    Settings m_settings;
};

// A record of each request without any secret: header names but not their values, form fields that
// carry no credential, multipart parts by size and MD5.
class RequestLog {
public:
    void add(nlohmann::json record);
    nlohmann::json since(std::int64_t seq) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::deque<nlohmann::json> m_records;
    std::int64_t m_next = 1;
};

nlohmann::json describeRequest(const httplib::Request &req, const httplib::Response &res);

} // namespace lumenframe::standin

namespace lumenframe::standin {
// A route may leave a note (e.g. the bytes and MD5 of a streamed body) for the record of the request
// it is answering; the logger takes it on the same thread right after the route returns.
void noteForRequestLog(const nlohmann::json &note);
nlohmann::json takeRequestNote();
} // namespace lumenframe::standin

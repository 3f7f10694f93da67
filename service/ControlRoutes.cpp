// The control endpoint: how tests script failures, tune lifetimes and read the request record.
// Every route needs the admin secret in the "X-Admin-Secret" header.
#include "Crypto.h"
#include "Http.h"
#include "Server.h"

#include <filesystem>
#include <stdexcept>

namespace lumenframe::standin {

using nlohmann::json;

namespace {

// Rules, settings, accounts and release documents: tests script answers and publish documents larger
// than any a client takes (several MB). Read only from a request that carries the credential (checked
// before its body is read).
constexpr std::int64_t kControlBodyBytes = 16 * 1024 * 1024;

} // namespace

// An empty configured secret refuses every request, so a server started without one keeps its
// control routes shut instead of opening them to an empty header. A missing header reads as an
// empty string and fails like a wrong value.
bool StandinServer::fromAdmin(const httplib::Request &req) const
{
    return !m_options.adminSecret.empty() &&
           crypto::constantTimeEquals(req.get_header_value("X-Admin-Secret"), m_options.adminSecret);
}

// The handlers registered here run later, when this method has returned, so they capture the local
// lambdas by copy; a reference to one would dangle. Handlers that touch the store's state,
// accounts or release file take m_store.mutex themselves, while the fault rules, settings, request
// record and upload tokens are used without it.
void StandinServer::addControlRoutes()
{
    // Wraps a handler so that the secret is checked before any of its code runs, and a
    // std::invalid_argument thrown inside becomes a 400 carrying the exception's text. Handlers
    // and their helpers can therefore reject bad input by throwing from any depth. No other
    // exception type is turned into an answer here.
    auto admin = [this](Handler handler) -> Handler {
        return [this, handler](const httplib::Request &req, httplib::Response &res) {
            if (!fromAdmin(req)) {
                http::sendError(res, 403, "forbidden", "The admin secret is missing or wrong");
                return;
            }
            try {
                handler(req, res);
            } catch (const std::invalid_argument &error) {
                http::sendError(res, 400, "invalid_request", error.what());
            }
        };
    };
    // Parses with exceptions off, so bad JSON, an empty body included, comes back as a discarded
    // value and is turned into the exception that admin answers with 400. Call it only inside a
    // handler wrapped by admin.
    auto body = [](const httplib::Request &req) {
        json doc = json::parse(req.body, nullptr, false);
        if (doc.is_discarded()) throw std::invalid_argument("the body is not JSON");
        return doc;
    };

    m_server->Get("/_control/faults", admin([this](const httplib::Request &, httplib::Response &res) {
        http::sendJson(res, 200, m_faults.list());
    }));
    post("/_control/faults", admin([this, body](const httplib::Request &req, httplib::Response &res) {
        const json spec = body(req);
        json ids = json::array();
        // Takes one rule or an array of them, and answers with an array either way: a single
        // object gives one id, three rules give three ids in the order sent.
        if (spec.is_array()) {
            for (const json &rule : spec) ids.push_back(m_faults.add(rule));
        } else {
            ids.push_back(m_faults.add(spec));
        }
        http::sendJson(res, 200, {{"ids", ids}});
    }), kControlBodyBytes);
    remove("/_control/faults", admin([this](const httplib::Request &, httplib::Response &res) {
        m_faults.clear();
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);

    m_server->Get("/_control/settings", admin([this](const httplib::Request &, httplib::Response &res) {
        http::sendJson(res, 200, m_settings.get().toJson());
    }));
    post("/_control/settings", admin([this, body](const httplib::Request &req, httplib::Response &res) {
        m_settings.update(body(req));
        http::sendJson(res, 200, m_settings.get().toJson());
    }), kControlBodyBytes);

    // Back to the state the server started in: no rules, the start-up settings, an empty record, no
    // wrong passwords counted.
    post("/_control/reset", admin([this](const httplib::Request &, httplib::Response &res) {
        m_faults.clear();
        // Goes back to the settings held in m_options, not to built-in defaults. Accounts,
        // sign-ins, images and the release document are left as they are.
        m_settings.reset(m_options.settings);
        m_requests.clear();
        m_accountTries.clear();
        m_addressTries.clear();
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);

    m_server->Get("/_control/requests", admin([this](const httplib::Request &req, httplib::Response &res) {
        std::int64_t since = 0;
        // std::stoll throws std::invalid_argument for text without a leading number and
        // std::out_of_range for one too large; both become the exception that admin answers with
        // 400. Without the parameter, since stays 0.
        try {
            if (req.has_param("since")) since = std::stoll(req.get_param_value("since"));
        } catch (...) {
            throw std::invalid_argument("\"since\" must be a number");
        }
        http::sendJson(res, 200, m_requests.since(since));
    }));
    remove("/_control/requests", admin([this](const httplib::Request &, httplib::Response &res) {
        m_requests.clear();
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);

    // Every access token stops working (user info answers 401); refresh tokens still work.
    post("/_control/expire-access-tokens", admin([this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_store.mutex);
        const double now = nowSeconds();
        // Taking the smaller value means an expiry only ever moves earlier. With now at 1000, a
        // token good until 4600 is cut to 1000, while one that ran out at 950 keeps 950.
        for (auto &[hash, token] : m_store.state.accessTokens) token.expiresAt = std::min(token.expiresAt, now);
        m_store.saveState();
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);
    // Every sign-in ends: access tokens answer 401, refresh tokens "invalid_grant".
    post("/_control/revoke-all", admin([this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_store.mutex);
        // The ids are copied first so that revokeGrant may remove entries from the grants without
        // upsetting a loop that is still walking them.
        std::vector<std::string> ids;
        for (const auto &[id, grant] : m_store.state.grants) ids.push_back(id);
        for (const std::string &id : ids) m_store.revokeGrant(id);
        m_store.saveState();
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);
    // Every upload token handed out so far is refused with "Invalid Token".
    post("/_control/expire-upload-tokens", admin([this](const httplib::Request &, httplib::Response &res) {
        m_uploadTokens.expireAll();
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);

    // Adds an account, so a test can have one nobody else signs in to:
    // {"email", "password", "plan", "name", "lifetime", "picture", "sub"}.
    post("/_control/accounts", admin([this, body](const httplib::Request &req, httplib::Response &res) {
        const json spec = body(req);
        // A missing member and null both read as an empty string, but another type is an error and
        // is not converted: {"plan": null} leaves the plan empty, {"plan": 5} answers 400.
        auto text = [&](const char *key) {
            auto it = spec.find(key);
            if (it == spec.end() || it->is_null()) return std::string();
            if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a string");
            return it->get<std::string>();
        };
        // Has to come before the first call of text: find() on an array or a number just returns
        // end(), so such a body would be reported as lacking its e-mail.
        if (!spec.is_object()) throw std::invalid_argument("an account is a JSON object");
        Account account;
        account.email = text("email");
        const std::string password = text("password");
        if (account.email.empty() || password.empty()) throw std::invalid_argument("\"email\" and \"password\" are required");
        account.sub = text("sub");
        // Nine random bytes become 12 base64url characters, so a generated sub is 17 characters
        // long with its prefix.
        if (account.sub.empty()) account.sub = "acct-" + crypto::randomToken(9);
        account.name = text("name");
        account.plan = text("plan");
        account.picture = text("picture");
        // Three states are kept apart: true, false, and unset when the member is missing or null.
        if (auto it = spec.find("lifetime"); it != spec.end() && !it->is_null()) {
            if (!it->is_boolean()) throw std::invalid_argument("\"lifetime\" must be true or false");
            account.lifetime = it->get<bool>();
        }
        // Hashing is slow on purpose, so it is done before the lock is taken; inside it, every
        // other request that needs the store would wait.
        account.passwordHash = crypto::hashPassword(password);
        std::lock_guard lock(m_store.mutex);
        // The check and the push_back below share one lock, so two requests for the same address
        // cannot both find it free.
        if (m_store.accountByEmail(account.email) || m_store.accountBySub(account.sub)) {
            http::sendError(res, 409, "conflict", "An account with this e-mail or sub exists");
            return;
        }
        m_store.accounts.push_back(account);
        m_store.saveAccounts();
        http::sendJson(res, 201, account.userInfo());
    }), kControlBodyBytes);

    // Changes what user info says of an account: "plan", "name", "email", "picture", "lifetime"
    // (null removes an optional member).
    post(R"(/_control/accounts/([^/]+))", admin([this, body](const httplib::Request &req, httplib::Response &res) {
        const json changes = body(req);
        if (!changes.is_object()) throw std::invalid_argument("the changes are a JSON object");
        std::lock_guard lock(m_store.mutex);
        const std::string key = req.matches[1];
        // The path segment is tried as an e-mail address first and as a sub second, so a key that
        // fits both picks the account with that address.
        Account *account = m_store.accountByEmail(key);
        if (!account) account = m_store.accountBySub(key);
        if (!account) {
            http::sendError(res, 404, "not_found", "No such account");
            return;
        }
        // All changes go to a copy that replaces the account after the loop. If the third of three
        // members is bad, the exception leaves the account as it was, with none of the first two
        // applied.
        Account next = *account;
        for (const auto &[name, value] : changes.items()) {
            // Picks the text member to change; nullptr means the name is not a text member, which
            // leaves lifetime or an unknown name.
            std::string *text = name == "plan" ? &next.plan : name == "name" ? &next.name
                              : name == "email" ? &next.email : name == "picture" ? &next.picture : nullptr;
            if (text) {
                // Null empties a text member, except the e-mail, which is required: null or an
                // empty string there falls through to the error.
                if (value.is_null() && name != "email") text->clear();
                else if (value.is_string() && !(name == "email" && value.get<std::string>().empty())) *text = value.get<std::string>();
                else throw std::invalid_argument("\"" + name + "\" must be a string");
            } else if (name == "lifetime") {
                if (value.is_null()) next.lifetime.reset();
                else if (value.is_boolean()) next.lifetime = value.get<bool>();
                else throw std::invalid_argument("\"lifetime\" must be true, false or null");
            } else {
                // Refusing unknown names makes a misspelt member fail loudly. It also means sub
                // and password cannot be changed through this route.
                throw std::invalid_argument("unknown member \"" + name + "\"");
            }
        }
        *account = next;
        m_store.saveAccounts();
        http::sendJson(res, 200, account->userInfo());
    }), kControlBodyBytes);

    // Publishes a release document (stored verbatim, so a malformed one can be served too) or
    // withdraws it.
    put("/_control/release", admin([this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(m_store.mutex);
        // The body is not parsed, since a test may want a broken document. The atomic write keeps
        // a reader from meeting half of one.
        writeFileAtomically(m_store.releaseFile(), req.body);
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);
    remove("/_control/release", admin([this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_store.mutex);
        std::error_code ignored;
        // The error_code overload does not throw, and a file that is already gone is no error, so
        // withdrawing twice answers 200 both times.
        std::filesystem::remove(m_store.releaseFile(), ignored);
        http::sendJson(res, 200, json::object());
    }), kControlBodyBytes);
}

} // namespace lumenframe::standin

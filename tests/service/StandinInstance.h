#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QProcess>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenframe::test {

// One running stand-in as a test sees it: its origin, CA and control secret, and clients for it.
struct StandinEndpoint {
    std::string origin;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string caFile;
    std::string adminSecret;

    // A client that verifies the server against the local CA and follows no redirect.
    std::unique_ptr<httplib::SSLClient> client() const;
    // A control request; throws when it does not answer 2xx.
    nlohmann::json control(const std::string &method, const std::string &path, const nlohmann::json &body = nullptr) const;
};

// A private stand-in on a free port with its own data folder, ended by its pid when destroyed, for
// tests that script failures or restart the server without disturbing the shared one.
class StandinInstance {
public:
    // Accounts "free@test.invalid" / "pro@test.invalid", both with the password `kPassword`.
    static constexpr const char *kPassword = "correct horse battery";

    // `options` are added to the server's command line (e.g. "--max-pending-sign-ins", "40").
    explicit StandinInstance(std::filesystem::path dataDir = {}, std::vector<std::string> options = {});
    ~StandinInstance();

    const StandinEndpoint &endpoint() const { return m_endpoint; }
    const std::filesystem::path &dataDir() const { return m_dataDir; }
    const std::filesystem::path &logFile() const { return m_log; }
    // The server's process id (0 when it is not running).
    long long pid() const;
    void stop();
    // Stops and starts again on the same port and data folder.
    void restart();

private:
    void start(int port);

    std::filesystem::path m_tempRoot, m_dataDir, m_log;
    std::vector<std::string> m_options;
    std::size_t m_logOffset = 0;
    std::unique_ptr<QProcess> m_process;
    StandinEndpoint m_endpoint;
};

// The whole file, or an empty string when it cannot be read.
std::string readText(const std::filesystem::path &path);

// The stand-in started by the test fixture, when its environment is there.
std::optional<StandinEndpoint> fixtureStandin();

struct Pkce {
    std::string verifier, challenge;
};
Pkce makePkce();

// The value of `name` in the query of `uri`, percent-decoded; nullopt when absent.
std::optional<std::string> queryValue(const std::string &uri, const std::string &name);
std::string formBody(const std::vector<std::pair<std::string, std::string>> &fields);

// "/oauth/authorize?..." with the client's parameters; `edit` may change them before they are joined.
std::string authorizePath(const Pkce &pkce, const std::string &state,
                          const std::vector<std::pair<std::string, std::string>> &overrides = {});
// Fetches what a browser fetches to show the sign-in `page`: its stylesheet. False when the page
// names none, its security policy would block it, or it does not load.
bool showPage(httplib::SSLClient &client, const httplib::Response &page);
// Opens the sign-in page, shows it and submits its form as a browser would; returns the 302's Location, or
// an empty string with `status` set when the answer is no redirect.
std::string signInAsBrowser(httplib::SSLClient &client, const std::string &path, const std::string &email,
                            const std::string &password, const std::string &action = "approve", int *status = nullptr);

struct Tokens {
    int status = 0;
    nlohmann::json body;
};
Tokens exchangeCode(httplib::SSLClient &client, const std::string &code, const std::string &verifier,
                    const std::string &redirectUri = "lumenframe://oauth/callback",
                    const std::string &clientId = "lumenframe-mac");
Tokens refresh(httplib::SSLClient &client, const std::string &refreshToken, const std::string &clientId = "lumenframe-mac");
// A full sign-in: page, code, exchange. The token answer's body.
nlohmann::json signIn(httplib::SSLClient &client, const std::string &email, const std::string &password);

} // namespace lumenframe::test

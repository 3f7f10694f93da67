#include "StandinInstance.h"

#include "Crypto.h"
#include "Http.h"

#include <sys/prctl.h>

#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lumenframe::test {

using nlohmann::json;

// A file that cannot be opened gives an empty string, not an error. The first start relies on
// this, since its log does not exist yet and must count as zero bytes long.
std::string readText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// An unset variable reads as empty, because building a std::string from a null pointer is
// undefined behaviour.
std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::unique_ptr<httplib::SSLClient> StandinEndpoint::client() const
{
    auto client = std::make_unique<httplib::SSLClient>(host, port);
    client->set_ca_cert_path(caFile.c_str());
    client->enable_server_certificate_verification(true);
    client->set_follow_location(false);
    // Against a hang only: on a starved machine a sign-in form, which checks a deliberately slow
    // password hash, honestly takes tens of seconds under the sanitizers.
    client->set_connection_timeout(5);
    client->set_read_timeout(120);
    return client;
}

// Opens a fresh connection per call and sends the admin secret as a header. A method other than
// GET, DELETE or PUT goes out as POST. The answer must be a 2xx with a JSON body; an empty one
// makes the parse throw.
json StandinEndpoint::control(const std::string &method, const std::string &path, const json &body) const
{
    auto http = client();
    const httplib::Headers headers = {{"X-Admin-Secret", adminSecret}};
    // Dumping a null json would send the four letters "null", so no body is turned into an empty
    // string instead.
    const std::string text = body.is_null() ? std::string() : body.dump();
    httplib::Result result = method == "GET"      ? http->Get(path, headers)
                             : method == "DELETE" ? http->Delete(path, headers, text, "application/json")
                             : method == "PUT"    ? http->Put(path, headers, text, "application/json")
                                                  : http->Post(path, headers, text, "application/json");
    if (!result || result->status / 100 != 2)
        throw std::runtime_error("control " + method + " " + path + " failed: " +
                                 (result ? std::to_string(result->status) + " " + result->body : "no answer"));
    return json::parse(result->body);
}

StandinInstance::StandinInstance(std::filesystem::path dataDir, std::vector<std::string> options)
    : m_options(std::move(options))
{
    // A server may close a connection while a refused body is still being sent; that is an answer
    // to check, not a reason for the test process to die.
    std::signal(SIGPIPE, SIG_IGN);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lumenframe-standin-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_tempRoot = pattern;
    // A directory passed in by the caller is used in place and outlives this object, as the
    // destructor removes only the temporary root. That lets a later instance start on the same
    // data.
    m_dataDir = dataDir.empty() ? m_tempRoot / "data" : dataDir;
    m_log = m_tempRoot / "service.log";
    std::filesystem::create_directories(m_dataDir);
    // Accounts already present are kept, so reusing a data directory does not reset them.
    if (!std::filesystem::exists(m_dataDir / "accounts.json")) {
        // Plain passwords on purpose: the server must replace them by hashes when it starts.
        const json accounts = {
            {"accounts",
             {{{"sub", "test-free"}, {"email", "free@test.invalid"}, {"name", "Free Test"}, {"plan", "free"},
               {"password", kPassword}},
              {{"sub", "test-pro"}, {"email", "pro@test.invalid"}, {"name", "Pro Test"}, {"plan", "pro"},
               {"lifetime", false}, {"password", kPassword}}}}};
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the server starts.
        std::ofstream(m_dataDir / "accounts.json") << accounts.dump(2);
    }
    m_endpoint.caFile = LUMENFRAME_BUILD_DIR "/certs/ca.pem";
    start(0);
}

// The server is stopped first so that it no longer writes into the directory being deleted. The
// error_code overload keeps a failed removal from throwing out of a destructor.
StandinInstance::~StandinInstance()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_tempRoot, ignored);
}

// Returns once the server has logged its address, and throws if it does not. With port 0 the port
// is known only from that log line, so the endpoint is filled from it and not from the argument.
void StandinInstance::start(int port)
{
    // Must be measured before the launch: anything the new process writes has to lie beyond this
    // offset.
    m_logOffset = readText(m_log).size();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(QString::fromStdString(m_log.string()), QIODevice::Append);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Should the test process die without its destructors, the server goes with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const QString build = QStringLiteral(LUMENFRAME_BUILD_DIR);
    QStringList arguments = {
        "--port", QString::number(port),       "--data", QString::fromStdString(m_dataDir.string()),
        "--cert", build + "/certs/server.pem", "--key",  build + "/certs/server.key"};
    for (const std::string &option : m_options)
        arguments << QString::fromStdString(option);
    m_process->start(build + "/bin/cairnpost-standin", arguments);
    if (!m_process->waitForStarted(5000)) throw std::runtime_error("the stand-in did not start");
    const std::regex listening(R"(listening on (https://127\.0\.0\.1:(\d+)))");
    // Only what this start wrote: a restart appends to the same log.
    const std::size_t before = m_logOffset;
    // A minute at most: it hashes the accounts' plain passwords before it listens, which takes seconds
    // under the sanitizers on a loaded machine.
    for (int i = 0; i < 1200; ++i) {
        const std::string log = readText(m_log);
        std::smatch match;
        // If the earlier run left 300 bytes, only what follows byte 300 is searched, so its old
        // "listening on" line cannot match. The size check keeps substr from throwing on a shorter
        // log. The match holds iterators into this string, which must therefore stay alive while
        // the groups are read.
        const std::string fresh = log.size() > before ? log.substr(before) : std::string();
        if (std::regex_search(fresh, match, listening)) {
            m_logOffset = log.size();
            m_endpoint.origin = match[1];
            m_endpoint.port = std::stoi(match[2]);
            // Read again on each start. Trailing newlines are stripped because the value is sent
            // as an HTTP header.
            std::string secret = readText(m_dataDir / "admin-secret");
            while (!secret.empty() && secret.back() == '\n') secret.pop_back();
            m_endpoint.adminSecret = secret;
            return;
        }
        if (m_process->state() == QProcess::NotRunning) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the stand-in did not come up: " + readText(m_log));
}

// Does nothing when no server is running, so the destructor may call it after an explicit stop.
// SIGTERM gets five seconds before SIGKILL follows.
void StandinInstance::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning) return;
    m_process->terminate(); // SIGTERM to this pid only
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

long long StandinInstance::pid() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

// Reuses the port found by the first start and the same data directory, so the origin that tests
// already hold stays valid.
void StandinInstance::restart()
{
    stop();
    start(m_endpoint.port);
}

// Describes a server started elsewhere, through environment variables. An empty origin means there
// is none and gives nullopt.
std::optional<StandinEndpoint> fixtureStandin()
{
    StandinEndpoint endpoint;
    endpoint.origin = env("LUMENFRAME_TEST_SERVICE_ORIGIN");
    endpoint.caFile = env("LUMENFRAME_TEST_SERVICE_CA");
    endpoint.adminSecret = env("LUMENFRAME_TEST_SERVICE_ADMIN_SECRET");
    const auto colon = endpoint.origin.rfind(':');
    if (endpoint.origin.empty() || colon == std::string::npos) return std::nullopt;
    endpoint.port = std::stoi(endpoint.origin.substr(colon + 1));
    return endpoint;
}

// The 48 random bytes encode to 64 characters, within the 43 to 128 that PKCE allows. The
// challenge hashes the encoded text, not the raw bytes, since the text is what the server receives
// as code_verifier.
Pkce makePkce()
{
    Pkce pkce;
    pkce.verifier = standin::crypto::base64url(standin::crypto::randomBytes(48));
    pkce.challenge = standin::crypto::base64url(standin::crypto::sha256(pkce.verifier));
    return pkce;
}

// Returns the first parameter of that name, percent-decoded: "code" in "cb?code=a%2Fb&state=st"
// gives "a/b". A missing parameter is nullopt, whereas "code=" or a bare "code" is an empty
// string.
std::optional<std::string> queryValue(const std::string &uri, const std::string &name)
{
    const auto q = uri.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::istringstream items(uri.substr(q + 1));
    for (std::string item; std::getline(items, item, '&');) {
        const auto eq = item.find('=');
        if (item.substr(0, eq) != name) continue;
        const std::string raw = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Two characters must follow the percent sign, otherwise it is copied as it stands. In
            // "a%2Fb" i is 1 and 3 < 5, so "2F" becomes a slash and i skips to the F.
            if (raw[i] == '%' && i + 2 < raw.size()) {
                value.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                value.push_back(raw[i]);
            }
        }
        return value;
    }
    return std::nullopt;
}

std::string formBody(const std::vector<std::pair<std::string, std::string>> &fields)
{
    std::string body;
    for (const auto &[name, value] : fields) {
        if (!body.empty()) body.push_back('&');
        body += standin::http::percentEncode(name) + "=" + standin::http::percentEncode(value);
    }
    return body;
}

// Starts from a valid request and applies the overrides in order: a known name has its value
// replaced, or is removed when the value is "<drop>", and a new name is appended. Overriding scope
// with "<drop>" thus tests a request without a scope.
std::string authorizePath(const Pkce &pkce, const std::string &state,
                          const std::vector<std::pair<std::string, std::string>> &overrides)
{
    std::vector<std::pair<std::string, std::string>> items = {
        {"response_type", "code"},          {"client_id", "lumenframe-mac"},
        {"redirect_uri", "lumenframe://oauth/callback"}, {"scope", "profile uploads"},
        {"state", state},                   {"code_challenge", pkce.challenge},
        {"code_challenge_method", "S256"},
    };
    for (const auto &override : overrides) {
        const std::string &name = override.first, &value = override.second;
        auto it = std::find_if(items.begin(), items.end(), [&](const auto &item) { return item.first == name; });
        if (it == items.end()) items.emplace_back(name, value);
        else if (value == "<drop>") items.erase(it);
        else it->second = value;
    }
    return standin::http::appendQuery("/oauth/authorize", items);
}

// Loads the page's stylesheet as a browser would, and returns false if it would be blocked or
// missing. A policy, when sent, must name 'self' under style-src itself; "default-src 'self'"
// alone does not pass.
bool showPage(httplib::SSLClient &client, const httplib::Response &page)
{
    const std::string policy = page.get_header_value("Content-Security-Policy");
    if (!policy.empty() && !std::regex_search(policy, std::regex("(^|;) *style-src [^;]*'self'"))) return false;
    std::smatch match;
    if (!std::regex_search(page.body, match, std::regex(R"re(<link rel="stylesheet" href="([^"]+)")re"))) return false;
    // The href is HTML text, so "a=1&amp;b=2" must become "a=1&b=2" before it is requested.
    const std::string path = std::regex_replace(match[1].str(), std::regex("&amp;"), "&");
    auto style = client.Get(path);
    return style && style->status == 200 && style->get_header_value("Content-Type") == "text/css";
}

// Fetches the page, then posts its form with the request_id found in it. If the page is not a 200,
// nothing is posted and its own status and Location are returned. After the post, an empty result
// means the answer was not a 302; status, if given, tells which it was.
std::string signInAsBrowser(httplib::SSLClient &client, const std::string &path, const std::string &email,
                            const std::string &password, const std::string &action, int *status)
{
    auto page = client.Get(path);
    if (!page) throw std::runtime_error("the sign-in page did not answer: " + httplib::to_string(page.error()));
    if (page->status != 200) {
        if (status) *status = page->status;
        return page->get_header_value("Location");
    }
    if (!showPage(client, *page)) throw std::runtime_error("the sign-in page's stylesheet did not load");
    std::smatch match;
    if (!std::regex_search(page->body, match, std::regex(R"(name="request_id" value="([^"]+)\")")))
        throw std::runtime_error("no request_id in the sign-in page");
    auto answer = client.Post("/oauth/authorize",
                              formBody({{"request_id", match[1]}, {"email", email}, {"password", password}, {"action", action}}),
                              "application/x-www-form-urlencoded");
    if (!answer) throw std::runtime_error("the sign-in form did not answer: " + httplib::to_string(answer.error()));
    if (status) *status = answer->status;
    return answer->status == 302 ? answer->get_header_value("Location") : std::string();
}

// Throws only when no answer arrives. A body that is not JSON becomes a discarded json value
// instead of an exception, so callers should look at the status first.
Tokens exchangeCode(httplib::SSLClient &client, const std::string &code, const std::string &verifier,
                    const std::string &redirectUri, const std::string &clientId)
{
    auto answer = client.Post("/oauth/token",
                              formBody({{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirectUri},
                                        {"client_id", clientId}, {"code_verifier", verifier}}),
                              "application/x-www-form-urlencoded");
    if (!answer) throw std::runtime_error("the token endpoint did not answer");
    return {answer->status, json::parse(answer->body, nullptr, false)};
}

Tokens refresh(httplib::SSLClient &client, const std::string &refreshToken, const std::string &clientId)
{
    auto answer = client.Post(
        "/oauth/token",
        formBody({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientId}}),
        "application/x-www-form-urlencoded");
    if (!answer) throw std::runtime_error("the token endpoint did not answer");
    return {answer->status, json::parse(answer->body, nullptr, false)};
}

// The verifier must come from the same pair as the challenge in the authorize URL, so one Pkce
// serves both steps. Any failure throws, leaving callers with the token body of a 200.
json signIn(httplib::SSLClient &client, const std::string &email, const std::string &password)
{
    const Pkce pkce = makePkce();
    const std::string location = signInAsBrowser(client, authorizePath(pkce, "st"), email, password);
    const auto code = queryValue(location, "code");
    if (!code) throw std::runtime_error("no code in " + location);
    const Tokens tokens = exchangeCode(client, *code, pkce.verifier);
    if (tokens.status != 200) throw std::runtime_error("exchange failed: " + tokens.body.dump());
    return tokens.body;
}

} // namespace lumenframe::test

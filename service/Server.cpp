#include "Server.h"

#include "ConnectionGuard.h"
#include "ConnectionPool.h"
#include "Crypto.h"
#include "Http.h"
#include "RequestFraming.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

namespace lumenframe::standin {

using nlohmann::json;

namespace {

// The request bodies held in memory at once, over every connection. A route that reads its body into
// memory takes a few kB (control requests, which must carry the credential, up to 16 MiB), so only a
// crowd of control requests at the same moment comes near it; they are answered 503.
constexpr std::int64_t kMaxBodiesInMemoryBytes = 32 * 1024 * 1024;

// The length of the body the request being served on this thread holds in memory.
thread_local std::int64_t t_bodyInMemory = 0;
// The answer being sent on this thread is paced by a scripted fault: it takes the time it was told to.
thread_local bool t_pacedAnswer = false;

// Replaces a finished answer by one that announces its full length, sends half of it, optionally
// goes quiet for `stallMs`, and then drops the connection: what a client sees when the network dies
// mid-answer.
void truncateAnswer(httplib::Response &res, int stallMs)
{
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    res.headers.erase("Content-Type");
    t_pacedAnswer = t_pacedAnswer || stallMs > 0;
    const std::size_t announced = body->empty() ? 1 : body->size();
    const std::size_t sent = body->size() / 2;
    res.set_content_provider(announced, type, [body, sent, stallMs](std::size_t offset, std::size_t, httplib::DataSink &sink) {
        if (offset < sent) {
            sink.write(body->data() + offset, sent - offset);
            if (stallMs == 0) return false;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        return false;
    });
}

// Replaces a finished answer by one that sends its body one byte at a time, `trickleMs` before each:
// a server that never goes quiet for long and yet takes minutes to answer. Ends when the client goes.
void trickleAnswer(httplib::Response &res, int trickleMs)
{
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    res.headers.erase("Content-Type");
    t_pacedAnswer = true;
    res.set_content_provider(body->size(), type, [body, trickleMs](std::size_t offset, std::size_t, httplib::DataSink &sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(trickleMs));
        return offset < body->size() && sink.is_writable() && sink.write(body->data() + offset, 1);
    });
}

// The path as it arrived on the wire: the server hands it over decoded, and a decoded line break or
// control byte would let a request write lines of its own into the log.
std::string printablePath(const std::string &path)
{
    return http::percentEncode(path, [](unsigned char c) { return c > 0x20 && c < 0x7f && c != '%'; });
}

// An account gets five tries, then waits 30 s, 60 s, ... up to 15 minutes between tries; all
// accounts behind one address together get a few more before the same applies to the address.
constexpr SignInThrottle::Policy kAccountTries{5, 30, 900, 900, 10000};
constexpr SignInThrottle::Policy kAddressTries{20, 30, 900, 900, 10000};
// Upload tokens asked for without a sign-in and not used yet; far more than uploads at once.
constexpr std::size_t kMaxAnonymousUploadTokens = 1000;
// Threads serving connections at once; beyond it, new connections wait for a free one.
constexpr std::size_t kMaxConnectionThreads = 256;
// A new connection that has sent nothing by then is closed. Clients send their TLS hello right
// after connecting; the read timeout (30 s) applies once they have started.
constexpr int kFirstByteTimeoutMs = 2000;
// The whole TLS handshake and the request's headers must be in by then, however steadily the bytes
// trickle (the read timeout restarts with each one). A client on this machine needs milliseconds.
constexpr std::chrono::milliseconds kRequestHeadDeadline{5000};
// Connections the server waits on (in their handshake or headers, waiting for their next request, or
// sending a body), from one address and from all together: well below the thread count, so slow
// connections, from one client or from many, never hold every thread; the newest gets in.
constexpr std::size_t kMaxWaitingConnectionsPerAddress = 64;
constexpr std::size_t kMaxWaitingConnections = 128;
// A request's body has this long, and then must keep arriving at the floor rate on average (its
// deadline moves on a second for every floor's worth of bytes received). The floor is far below what
// any client on this machine sends, even a loaded one, while a client that announces a large body and
// trickles it is cut once the grace has passed, whatever it announced.
constexpr std::chrono::milliseconds kBodyGrace{10000};
constexpr std::int64_t kBodyFloorBytesPerSecond = 64 * 1024;
// How long a kept-alive connection may wait for its next request (the library's keep-alive timeout).
constexpr int kKeepAliveSeconds = 30;

// The guard's name for the connection an SSL object belongs to; ended with the SSL object.
struct WatchedConnection {
    ConnectionGuard *guard;
    std::uint64_t id;
};

// Counts what is read from a watched connection's socket, so its body's deadline follows what it has
// actually sent.
long countReceived(BIO *socket, int operation, const char *, std::size_t, int, long, int result, std::size_t *processed)
{
    if (operation == (BIO_CB_READ | BIO_CB_RETURN) && result > 0 && processed)
        if (auto *watched = reinterpret_cast<WatchedConnection *>(BIO_get_callback_arg(socket)))
            watched->guard->received(watched->id, *processed);
    return result;
}

void forgetConnection(void *ssl, void *data, CRYPTO_EX_DATA *, int, long, void *)
{
    auto *watched = static_cast<WatchedConnection *>(data);
    if (!watched) return;
    if (BIO *socket = ssl ? SSL_get_rbio(static_cast<SSL *>(ssl)) : nullptr) {
        BIO_set_callback_ex(socket, nullptr);
        BIO_set_callback_arg(socket, nullptr);
    }
    watched->guard->end(watched->id);
    if (ConnectionGuard::current() == watched->id) ConnectionGuard::setCurrent(0);
    delete watched;
}

int watchedConnectionIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, forgetConnection);
    return index;
}

// Runs as the TLS handshake of a new connection starts, on the thread that serves it, before the
// first read: the connection is put under the guard (SSL_CTX app data), and one that stays silent is
// shut down, so its read fails at once instead of holding the thread for the whole read timeout.
void watchNewConnections(const SSL *ssl, int where, int)
{
    if (!(where & SSL_CB_HANDSHAKE_START) || !SSL_in_before(ssl)) return;
    const int fd = SSL_get_fd(ssl);
    if (fd < 0) return;
    if (auto *guard = static_cast<ConnectionGuard *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)))) {
        if (const std::uint64_t id = guard->begin(fd)) {
            auto *watched = new WatchedConnection{guard, id};
            SSL_set_ex_data(const_cast<SSL *>(ssl), watchedConnectionIndex(), watched);
            if (BIO *socket = SSL_get_rbio(ssl)) {
                BIO_set_callback_arg(socket, reinterpret_cast<char *>(watched));
                BIO_set_callback_ex(socket, countReceived);
            }
            ConnectionGuard::setCurrent(id);
        }
    }
    pollfd first{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&first, 1, kFirstByteTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) ::shutdown(fd, SHUT_RDWR);
}

// Whether the server reads a body for this request at all (the library's rule): one it does not read
// needs no deadline and no route that takes it.
bool readsBody(const httplib::Request &req)
{
    return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "PRI" ||
           (req.method == "DELETE" && req.has_header("Content-Length"));
}

bool equalsIgnoringCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Whether the answer is its connection's last: it says so itself, or the request asked for it
// ("Connection: close", alone or among other options).
bool endsConnection(const httplib::Request &req, const httplib::Response &res)
{
    for (const httplib::Headers *headers : {&req.headers, &res.headers}) {
        const auto [first, last] = headers->equal_range("Connection");
        for (auto it = first; it != last; ++it) {
            std::size_t start = 0;
            while (start <= it->second.size()) {
                const std::size_t comma = std::min(it->second.find(',', start), it->second.size());
                std::string option = it->second.substr(start, comma - start);
                option.erase(0, option.find_first_not_of(" \t"));
                option.erase(option.find_last_not_of(" \t") + 1);
                if (equalsIgnoringCase(option, "close")) return true;
                start = comma + 1;
            }
        }
    }
    return false;
}

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

StandinServer::StandinServer(ServerOptions options, Store &store)
    : m_options(std::move(options)), m_store(store), m_pendingSignIns(m_options.maxPendingSignIns),
      m_uploadTokens(kMaxAnonymousUploadTokens),
      m_accountTries(kAccountTries), m_addressTries(kAddressTries), m_bodiesInMemory(kMaxBodiesInMemoryBytes)
{
    m_settings.reset(m_options.settings);
}

bool StandinServer::bind()
{
    m_server = std::make_unique<TlsServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
    if (!m_server->is_valid()) {
        std::fprintf(stderr, "cairnpost-standin: cannot use the certificate %s and key %s\n",
                     m_options.certFile.c_str(), m_options.keyFile.c_str());
        return false;
    }
    watchConnections();
    m_server->set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return admit(req, res); });
    m_server->setRequestDone([this] {
        if (t_bodyInMemory > 0) m_bodiesInMemory.giveBack(t_bodyInMemory);
        t_bodyInMemory = 0;
        t_pacedAnswer = false;
    });
    addAnswerHooks();

    addOAuthRoutes();
    addImageRoutes();
    addRecordingRoutes();
    addFeedAndPages();
    addControlRoutes();
    return listenOnLoopback();
}

void StandinServer::watchConnections()
{
    // Slow answers and idle keep-alive connections hold a thread each: the pool grows instead of
    // making everyone else wait.
    m_server->new_task_queue = [] { return new ConnectionPool(kMaxConnectionThreads); };
    m_guard = std::make_unique<ConnectionGuard>(
        ConnectionGuard::Limits{kRequestHeadDeadline, std::chrono::seconds(kKeepAliveSeconds), kBodyGrace,
                                kBodyFloorBytesPerSecond, kMaxWaitingConnectionsPerAddress, kMaxWaitingConnections});
    SSL_CTX_set_app_data(m_server->ssl_context(), m_guard.get());
    SSL_CTX_set_info_callback(m_server->ssl_context(), watchNewConnections);
    // Without it, an answer written in two pieces waits for the delayed ACK (40 ms on Linux).
    m_server->set_tcp_nodelay(true);
    m_server->set_keep_alive_timeout(kKeepAliveSeconds);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_read_timeout(30);
    m_server->set_write_timeout(30);
    m_server->set_payload_max_length(static_cast<std::size_t>(m_settings.get().maxRecordingBytes + kFormOverheadBytes));
}

// Every head is read by the strict grammar first; then bodies are bounded before they are read: a file
// transfer by the recording limit, an image upload by what may be read to answer it, everything else by
// what its route needs, all held in memory at once by one budget. A request refused here has its body
// left unread and its connection closed, as what follows its head cannot be told from a next request.
httplib::Server::HandlerResponse StandinServer::admit(const httplib::Request &req, httplib::Response &res)
{
    const std::uint64_t connection = ConnectionGuard::current();
    auto refuse = [&](int status, const std::string &error) {
        m_guard->headersRead(connection, false);
        res.set_header("Connection", "close");
        http::sendJson(res, status, {{"error", error}});
        return httplib::Server::HandlerResponse::Handled;
    };
    const auto head = TlsServer::currentHead();
    if (!head || RequestFraming::fault(*head)) return refuse(400, "Bad request");
    const std::size_t lengths = req.get_header_value_count("Content-Length");
    const std::size_t encodings = req.get_header_value_count("Transfer-Encoding");
    // Digits only (the head was checked); too many to count is taken as too long.
    std::int64_t length = lengths == 0 ? 0 : -1;
    if (lengths == 1) {
        try {
            length = std::stoll(req.get_header_value("Content-Length"));
        } catch (...) {
        }
    }
    if (!readsBody(req)) {
        // The library would leave the body unread, to be taken for the next request.
        if (encodings > 0 || length != 0) return refuse(400, "Bad request");
        m_guard->headersRead(connection, false, carriesCredentials(req));
        TlsServer::mayContinue();
        return httplib::Server::HandlerResponse::Unhandled;
    }
    const BodyRoutes::Route *route = m_bodyRoutes.find(req.method, req.path);
    if (!route) return refuse(404, "Not found");
    // Without either, the library reads until the client closes the connection.
    if (lengths == 0 && encodings == 0) return refuse(411, "Length required");
    const bool storage = req.method == "PUT" && req.path.rfind("/storage/", 0) == 0;
    if (encodings > 0 && !storage) return refuse(411, "Length required");
    if (encodings == 0 && (length < 0 || length > route->maxBytes())) return refuse(413, "File too big");
    if (req.path.rfind("/_control/", 0) == 0 && !fromAdmin(req)) return refuse(403, "forbidden");
    if (route->inMemory) {
        if (!m_bodiesInMemory.take(length)) {
            res.set_header("Retry-After", "1");
            return refuse(503, "Too many requests at once");
        }
        t_bodyInMemory = length;
    }
    // The library takes a chunk size by its own lenient reading ("0x5", " 5"): the body is checked
    // by the strict grammar as it is read.
    if (encodings > 0) TlsServer::expectChunkedBody();
    m_guard->headersRead(connection, encodings > 0 || length > 0, carriesCredentials(req));
    TlsServer::mayContinue();
    return httplib::Server::HandlerResponse::Unhandled;
}

bool StandinServer::carriesCredentials(const httplib::Request &req)
{
    if (fromAdmin(req)) return true;
    const auto token = http::bearerToken(req);
    const bool storage = req.method == "PUT" && req.path.rfind("/storage/", 0) == 0;
    if (!(token && !token->empty()) && !storage) return false;
    std::lock_guard lock(m_store.mutex);
    if (token && !token->empty()) return m_store.bearer(*token).has_value();
    // A file transfer's address is its credential.
    const std::string id = req.path.substr(std::string("/storage/").size());
    const auto it = m_store.state.videos.find(id);
    return it != m_store.state.videos.end() && req.get_param_value_count("sig") == 1 &&
           crypto::constantTimeEquals(crypto::sha256Hex(req.get_param_value("sig")), it->second.uploadSecretHash);
}

void StandinServer::addAnswerHooks()
{
    // Runs as the answer is about to be written, whoever made it: it says whether the connection ends,
    // once, and puts the answer under the guard's deadline while the client takes it.
    m_server->set_post_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (endsConnection(req, res)) {
            res.headers.erase("Connection");
            res.headers.erase("Keep-Alive");
            res.set_header("Connection", "close");
        }
        const std::uint64_t bytes = req.method == "HEAD" ? 0 : res.content_provider_ ? res.content_length_ : res.body.size();
        m_guard->answering(ConnectionGuard::current(), bytes, !t_pacedAnswer);
    });

    // One line per request: never a query, a header value or a body, so no code, token, verifier or
    // password reaches the log.
    m_server->set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        // Called once the answer is written. An answer that closes the connection closes it now: the
        // library would read on, and take an unread body for requests.
        if (res.get_header_value("Connection") == "close") {
            TlsServer::closeAfterAnswer();
            m_guard->closeNow(ConnectionGuard::current());
        } else
            m_guard->answered(ConnectionGuard::current());
        logRequest(req, res);
    });

    m_server->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr error) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "cairnpost-standin: a route failed: %s\n", what.c_str());
        // The route may have left its body partly read: nothing after it can be trusted as a request.
        res.set_header("Connection", "close");
        http::sendJson(res, 500, {{"error", "Internal error"}});
    });

    // Only an answer with nothing to say gets one: a scripted answer may stream its body.
    m_server->set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty() && !res.content_provider_)
            http::sendJson(res, res.status, {{"error", res.status == 404 ? "Not found" : "Bad request"}});
    });
}

void StandinServer::logRequest(const httplib::Request &req, const httplib::Response &res)
{
    json note = takeRequestNote();
    // A head that could not be read is no request worth a line.
    if (req.method.empty()) return;
    std::printf("%s %s %s %d %zu\n", timestamp().c_str(), printablePath(req.method).c_str(),
                printablePath(req.path).c_str(), res.status, res.body.size());
    std::fflush(stdout);
    if (req.path.rfind("/_control/", 0) == 0) return;
    json record = describeRequest(req, res);
    if (note.is_object())
        for (const auto &[key, value] : note.items())
            record[key] = value;
    m_requests.add(std::move(record));
}

bool StandinServer::listenOnLoopback()
{
    // The library listens with a backlog of 5: in a burst of connections the kernel drops the rest
    // of the handshakes, and their clients try again only a second or more later. The listening
    // socket is kept here to be given a proper backlog once bound.
    auto listening = std::make_shared<int>(-1);
    m_server->set_socket_options([listening](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listening = sock;
    });
    if (m_options.port == 0) {
        m_options.port = m_server->bind_to_any_port("127.0.0.1");
        if (m_options.port < 0) m_options.port = 0;
    } else if (!m_server->bind_to_port("127.0.0.1", m_options.port)) {
        m_options.port = 0;
    }
    if (m_options.port != 0 && *listening >= 0) ::listen(*listening, SOMAXCONN);
    if (m_options.port == 0) {
        std::fprintf(stderr, "cairnpost-standin: cannot listen on 127.0.0.1\n");
        return false;
    }
    if (m_options.origin.empty()) m_options.origin = "https://127.0.0.1:" + std::to_string(m_options.port);
    return true;
}

void StandinServer::run() { m_server->listen_after_bind(); }

void StandinServer::stop()
{
    if (m_server) m_server->stop();
}

bool StandinServer::applyFault(const FaultRule &rule, httplib::Response &res)
{
    if (rule.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
    if (!rule.status) return false;
    res.status = *rule.status;
    res.set_content(rule.body, rule.contentType.empty() ? "application/json" : rule.contentType);
    if (rule.truncate) truncateAnswer(res, rule.stallMs);
    if (rule.trickleMs > 0) trickleAnswer(res, rule.trickleMs);
    return true;
}

void StandinServer::post(const std::string &pattern, Handler handler, std::int64_t maxBytes)
{
    m_bodyRoutes.add("POST", pattern, true, [maxBytes] { return maxBytes; });
    m_server->Post(pattern, std::move(handler));
}

void StandinServer::post(const std::string &pattern, ReaderHandler handler, std::function<std::int64_t()> maxBytes)
{
    m_bodyRoutes.add("POST", pattern, false, std::move(maxBytes));
    m_server->Post(pattern, std::move(handler));
}

void StandinServer::put(const std::string &pattern, Handler handler, std::int64_t maxBytes)
{
    m_bodyRoutes.add("PUT", pattern, true, [maxBytes] { return maxBytes; });
    m_server->Put(pattern, std::move(handler));
}

void StandinServer::put(const std::string &pattern, ReaderHandler handler, std::function<std::int64_t()> maxBytes)
{
    m_bodyRoutes.add("PUT", pattern, false, std::move(maxBytes));
    m_server->Put(pattern, std::move(handler));
}

void StandinServer::remove(const std::string &pattern, Handler handler, std::int64_t maxBytes)
{
    m_bodyRoutes.add("DELETE", pattern, true, [maxBytes] { return maxBytes; });
    m_server->Delete(pattern, std::move(handler));
}

StandinServer::Handler StandinServer::guarded(Handler handler)
{
    return [this, handler](const httplib::Request &req, httplib::Response &res) {
        m_guard->bodyRead(ConnectionGuard::current());
        const auto rule = m_faults.take(req.method, req.path);
        if (rule && applyFault(*rule, res)) return;
        handler(req, res);
        if (rule && rule->truncate) truncateAnswer(res, rule->stallMs);
        if (rule && rule->trickleMs > 0) trickleAnswer(res, rule->trickleMs);
    };
}

StandinServer::ReaderHandler StandinServer::guarded(ReaderHandler handler)
{
    return [this, handler](const httplib::Request &req, httplib::Response &res,
                           const httplib::ContentReader &bodyReader) {
        // The route reads the body itself, maybe after a scripted delay: the body's deadline runs
        // while it is read.
        const std::uint64_t connection = ConnectionGuard::current();
        m_guard->holdBody(connection);
        bool bodyTaken = false;
        auto timed = [this, connection, &bodyTaken](auto read) {
            m_guard->awaitBody(connection);
            const bool complete = read();
            m_guard->bodyRead(connection);
            bodyTaken = complete;
            return complete;
        };
        const httplib::ContentReader reader(
            [&](httplib::ContentReceiver receiver) { return timed([&] { return bodyReader(std::move(receiver)); }); },
            [&](httplib::MultipartContentHeader header, httplib::ContentReceiver receiver) {
                return timed([&] { return bodyReader(std::move(header), std::move(receiver)); });
            });
        const auto rule = m_faults.take(req.method, req.path);
        if (rule && rule->status) {
            // Take the whole body first, as a real server that fails after the upload would.
            http::discardBody(req, reader);
        }
        if (!rule || !applyFault(*rule, res)) {
            handler(req, res, reader);
            if (rule && rule->truncate) truncateAnswer(res, rule->stallMs);
            if (rule && rule->trickleMs > 0) trickleAnswer(res, rule->trickleMs);
        }
        // What is left of a body not taken whole would be read as the next request.
        if (!bodyTaken) res.set_header("Connection", "close");
    };
}

void StandinServer::addFeedAndPages()
{
    m_server->Get("/api/v4/mac/latest", guarded([this](const httplib::Request &, httplib::Response &res) {
        // The file is served as it stands, so tests can publish a malformed document too.
        const auto text = readFile(m_store.releaseFile());
        if (!text) {
            http::sendJson(res, 404, {{"error", "No release is published"}});
            return;
        }
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        res.set_content(*text, "application/json");
    }));

    auto page = [](const std::string &title, const std::string &body) {
        return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + http::htmlEscape(title) +
               "</title><style>body{font-family:sans-serif;max-width:40em;margin:3em auto;padding:0 1em}"
               "</style></head><body><h1>" +
               http::htmlEscape(title) + "</h1>" + body + "</body></html>";
    };
    m_server->Get("/", guarded([page](const httplib::Request &, httplib::Response &res) {
        http::sendHtml(res, 200, page("Cairnpost", "<p>The local Cairnpost stand-in for Lumenframe.</p>"));
    }));
    m_server->Get("/mac", guarded([page](const httplib::Request &, httplib::Response &res) {
        http::sendHtml(res, 200, page("Download Lumenframe", "<p>The latest release of Lumenframe.</p>"));
    }));
    m_server->Get("/pricing", guarded([page](const httplib::Request &, httplib::Response &res) {
        http::sendHtml(res, 200,
                       page("Cairnpost plans", "<p><strong>Free</strong>: image links.</p>"
                                               "<p><strong>Pro</strong>: image and recording links.</p>"));
    }));
}

} // namespace lumenframe::standin

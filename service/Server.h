#pragma once

#include "BodyBudget.h"
#include "BodyRoutes.h"
#include "ConnectionGuard.h"
#include "Control.h"
#include "PendingSignIns.h"
#include "SignInThrottle.h"
#include "Store.h"
#include "TlsServer.h"
#include "UploadForm.h"
#include "UploadTokens.h"

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lumenframe::standin {

struct ServerOptions {
    int port = 0;
    std::filesystem::path certFile, keyFile;
    std::string origin;      // "https://127.0.0.1:<port>" unless given
    std::string adminSecret; // the control endpoint's credential
    // Sign-in pages handed out and not answered yet; far more than people signing in at once. Tests
    // of what happens once the table is full set fewer, so they fill it with fewer requests.
    std::size_t maxPendingSignIns = 1000;
    // Images uploaded without a sign-in that are kept; beyond it the oldest go.
    std::size_t maxAnonymousImages = 1000;
    Settings settings;
};

// The HTTPS server: every route of the service, the browser pages and the control endpoint.
class StandinServer {
public:
    StandinServer(ServerOptions options, Store &store);

    // Binds to 127.0.0.1 only; false when the certificate or the port cannot be used.
    bool bind();
    int port() const { return m_options.port; }
    const std::string &origin() const { return m_options.origin; }
    void run();
    void stop();

private:
    // The sign-in form, token and revocation requests, and the JSON and form fields of the upload
    // routes: a few hundred bytes each, which is all a route reads into memory.
    static constexpr std::int64_t kSmallBodyBytes = 16 * 1024;
    // Room for the multipart framing around the largest image we accept.
    static constexpr std::int64_t kFormOverheadBytes = 1024 * 1024;
    // Image uploads up to this size are read (to disk, or to nowhere once too large) before they are
    // refused, so the client still gets the 413 (a server that stops reading makes the client fail on
    // a broken pipe instead); larger ones are refused unread.
    static constexpr std::int64_t kMaxReadBodyBytes = 64 * 1024 * 1024;

    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    using ReaderHandler =
        std::function<void(const httplib::Request &, httplib::Response &, const httplib::ContentReader &)>;

    // Puts connections under the guard and sets the library's own bounds.
    void watchConnections();
    // Runs once a request's head is in, before any route: refuses what cannot be trusted or would take
    // too much, and tells the guard what comes next.
    httplib::Server::HandlerResponse admit(const httplib::Request &req, httplib::Response &res);
    // A good bearer token, the control credential, or a file transfer's signed address.
    bool carriesCredentials(const httplib::Request &req);
    // What happens around every answer: its framing, its deadline, the log and the request record.
    void addAnswerHooks();
    void logRequest(const httplib::Request &req, const httplib::Response &res);
    bool listenOnLoopback();

    // Every route goes through these: scripted failures first, then the route itself.
    Handler guarded(Handler handler);
    ReaderHandler guarded(ReaderHandler handler);
    // Answers the request as the rule says; false when the route should answer (after a delay).
    bool applyFault(const FaultRule &rule, httplib::Response &res);

    // Routes that take a body are added through these, so the server knows them, and how much each
    // takes, before it reads one. A Handler's body is read into memory first: `maxBytes` bounds it. A
    // ReaderHandler streams its body, up to `maxBytes()` (which may follow the settings).
    void post(const std::string &pattern, Handler handler, std::int64_t maxBytes);
    void post(const std::string &pattern, ReaderHandler handler, std::function<std::int64_t()> maxBytes);
    void put(const std::string &pattern, Handler handler, std::int64_t maxBytes);
    void put(const std::string &pattern, ReaderHandler handler, std::function<std::int64_t()> maxBytes);
    void remove(const std::string &pattern, Handler handler, std::int64_t maxBytes);
    // Whether the request carries the control endpoint's credential.
    bool fromAdmin(const httplib::Request &req) const;

    void addOAuthRoutes();
    void addImageRoutes();
    void addUploadTokenRoute();
    void addImageUploadRoute();
    // The form is in: the token is spent and the image kept, or the answer says why not.
    void keepUploadedImage(const httplib::Request &req, httplib::Response &res, UploadForm &form,
                           const Settings &settings);
    void addImageLinks();
    // Who uploads: `sub` of a good bearer token, empty without one; false (answered 401) for a bad one.
    bool uploaderOf(const httplib::Request &req, httplib::Response &res, std::string &sub);
    void addRecordingRoutes();
    void addFeedAndPages();
    void addControlRoutes();

    std::string url(const std::string &path) const { return m_options.origin + path; }

    ServerOptions m_options;
    Store &m_store;
    Faults m_faults;
    SettingsBox m_settings;
    RequestLog m_requests;
    PendingSignIns m_pendingSignIns;
    UploadTokens m_uploadTokens;
    // Wrong passwords per account and per client address (see addOAuthRoutes()).
    SignInThrottle m_accountTries;
    SignInThrottle m_addressTries;
    BodyRoutes m_bodyRoutes;
    BodyBudget m_bodiesInMemory;
    // Declared before the server: its connections end before the guard does.
    std::unique_ptr<ConnectionGuard> m_guard;
    std::unique_ptr<TlsServer> m_server;
};

} // namespace lumenframe::standin

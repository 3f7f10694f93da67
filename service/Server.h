#pragma once

#include "BodyRoutes.h"
#include "ConnectionGuard.h"
#include "Control.h"
#include "PendingSignIns.h"
#include "SignInThrottle.h"
#include "Store.h"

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
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    using ReaderHandler =
        std::function<void(const httplib::Request &, httplib::Response &, const httplib::ContentReader &)>;

    // Every route goes through these: scripted failures first, then the route itself.
    Handler guarded(Handler handler);
    ReaderHandler guarded(ReaderHandler handler);
    // Answers the request as the rule says; false when the route should answer (after a delay).
    bool applyFault(const FaultRule &rule, httplib::Response &res);

    // Routes that take a body are added through these, so the server knows them before it reads one.
    void post(const std::string &pattern, Handler handler);
    void put(const std::string &pattern, Handler handler);
    void put(const std::string &pattern, ReaderHandler handler);
    void remove(const std::string &pattern, Handler handler);

    void addOAuthRoutes();
    void addImageRoutes();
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
    // Wrong passwords per account and per client address (see addOAuthRoutes()).
    SignInThrottle m_accountTries;
    SignInThrottle m_addressTries;
    BodyRoutes m_bodyRoutes;
    // Declared before the server: its connections end before the guard does.
    std::unique_ptr<ConnectionGuard> m_guard;
    std::unique_ptr<httplib::SSLServer> m_server;
};

} // namespace lumenframe::standin

// cairnpost-standin: the local stand-in for the Cairnpost service, over HTTPS on 127.0.0.1.
#include "Crypto.h"
#include "Server.h"
#include "Store.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace lumenframe::standin;

namespace {

const char kUsage[] = "usage: cairnpost-standin --port PORT --data DIR --cert PEM --key PEM [--origin URL]\n"
                      "                         [--access-token-lifetime SECONDS] [--upload-token-wait SECONDS]\n"
                      "                         [--max-pending-sign-ins COUNT] [--max-anonymous-images COUNT]\n"
                      "       cairnpost-standin --hash-password   (reads a password on stdin, prints its hash)\n"
                      "\n"
                      "Listens on 127.0.0.1 only. DIR holds accounts.json, the service's state and uploads, and\n"
                      "admin-secret, the credential of the control endpoint (rewritten at every start).\n";

// Returns the exit status 2 so that callers can report a problem and leave in one statement.
// `problem` may be null, which prints the usage text alone.
int usage(const char *problem)
{
    if (problem) std::fprintf(stderr, "cairnpost-standin: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

// Reads the options, checks them together, then prepares the data folder, binds and serves. A bad
// command line exits with 2, a failure while starting or running with 1.
int main(int argc, char **argv)
{
    // Everything the server creates under its data folder (state, uploads, partial transfers) is
    // the owner's alone, whatever umask it was started with.
    ::umask(077);
    ServerOptions options;
    std::string dataDir;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves the loop's own index past it: for
        // `--port 8443` at i = 1 it returns argv[2] and leaves i at 2, so the loop goes on at 3. A
        // missing value throws, and the catch below turns that into a usage error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        // The std::sto functions throw on text that is not a number and on values out of range;
        // both end in the same usage message.
        try {
            // Acts as soon as it is met, so the options required for serving need not be given.
            // The password is the first line of stdin, without its newline.
            if (arg == "--hash-password") {
                std::string password;
                std::getline(std::cin, password);
                if (password.empty()) return usage("an empty password");
                std::printf("%s\n", crypto::hashPassword(password).c_str());
                return 0;
            } else if (arg == "--port") {
                options.port = std::stoi(value());
                portGiven = true;
            } else if (arg == "--data") {
                dataDir = value();
            } else if (arg == "--cert") {
                options.certFile = value();
            } else if (arg == "--key") {
                options.keyFile = value();
            } else if (arg == "--origin") {
                options.origin = value();
            } else if (arg == "--access-token-lifetime") {
                options.settings.accessTokenLifetime = std::stod(value());
            } else if (arg == "--upload-token-wait") {
                options.settings.uploadTokenWait = std::stod(value());
            } else if (arg == "--max-pending-sign-ins") {
                // Parsed as signed so that -1 is seen as negative and refused; converted straight
                // to size_t it would become a huge limit.
                const long long count = std::stoll(value());
                if (count < 1) throw std::invalid_argument("--max-pending-sign-ins must be at least 1");
                options.maxPendingSignIns = static_cast<std::size_t>(count);
            } else if (arg == "--max-anonymous-images") {
                const long long count = std::stoll(value());
                if (count < 1) throw std::invalid_argument("--max-anonymous-images must be at least 1");
                options.maxAnonymousImages = static_cast<std::size_t>(count);
            } else if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            } else {
                return usage(("unknown argument " + arg).c_str());
            }
        } catch (const std::exception &error) {
            return usage(error.what());
        }
    }
    // The flag tells a missing --port from whatever default the options hold. Port 0 passes; -1
    // and 65536 do not.
    if (!portGiven || options.port < 0 || options.port > 65535) return usage("--port is required");
    if (dataDir.empty() || options.certFile.empty() || options.keyFile.empty())
        return usage("--data, --cert and --key are required");
    if (!options.origin.empty() &&
        (options.origin.rfind("https://", 0) != 0 || options.origin.back() == '/'))
        return usage("--origin must be https:// with no trailing /");

    // Signals are taken by one thread with sigwait, so the server threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit this mask, so the signals have to be blocked before any thread starts.
    // One that arrives before the waiter runs stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    try {
        // A folder we make is ours alone; one that exists keeps the permissions its owner gave it.
        createPrivateDirectories(dataDir);
        Store store(dataDir);

        // Set before the server is built from these options, and written to the folder created
        // above, so the file and the running server hold the same secret.
        options.adminSecret = crypto::randomToken(32);
        writeFileAtomically(std::filesystem::path(dataDir) / "admin-secret", options.adminSecret + "\n");

        StandinServer server(options, store);
        if (!server.bind()) return 1;
        std::thread waiter([&] {
            int received = 0;
            // sigwait returns in an ordinary thread, not in a signal handler, so printing and
            // calling stop() are allowed here.
            sigwait(&signals, &received);
            std::printf("stopping on signal %d\n", received);
            std::fflush(stdout);
            server.stop();
        });
        waiter.detach();
        std::printf("cairnpost-standin listening on %s with %zu account(s), data in %s\n", server.origin().c_str(),
                    store.accounts.size(), dataDir.c_str());
        // Output to a pipe or file is buffered, so without the flush a program waiting for this
        // line might not see it while the server runs.
        std::fflush(stdout);
        server.run();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cairnpost-standin: %s\n", error.what());
        return 1;
    }
    return 0;
}

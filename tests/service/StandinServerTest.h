#pragma once

// The fixture every test of the stand-in's own server starts from: a private instance for each test,
// its endpoint and a client for it, and what tests measure of the server while they run.
#include "StandinInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumenframe::test {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

// The process's resident memory now, and at its peak so far, in bytes (0 when it cannot be read).
long long residentMemoryOf(long long pid);
long long peakMemoryOf(long long pid);
double mebibytes(long long bytes);

class StandinServerTest : public ::testing::Test {
protected:
    // `options` are added to the server's command line.
    explicit StandinServerTest(std::vector<std::string> options = {}) : instance({}, std::move(options)) {}

    StandinInstance instance;
    const StandinEndpoint &endpoint = instance.endpoint();
    std::unique_ptr<httplib::SSLClient> client = endpoint.client();
};

} // namespace lumenframe::test

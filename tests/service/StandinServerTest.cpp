#include "StandinServerTest.h"

#include <fstream>

namespace lumenframe::test {

namespace {

long long statusValue(long long pid, const std::string &key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
    return 0;
}

} // namespace

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long long residentMemoryOf(long long pid) { return statusValue(pid, "VmRSS:"); }

long long peakMemoryOf(long long pid) { return statusValue(pid, "VmHWM:"); }

double mebibytes(long long bytes) { return static_cast<double>(bytes) / (1 << 20); }

} // namespace lumenframe::test

#include "SlowDisk.h"

#include <atomic>
#include <thread>

#include <dlfcn.h>

namespace {

std::atomic<long long> delayMs{0};
std::atomic<int> count{0};

template <typename Sync> Sync real(const char *name) { return reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, name)); }

void wait()
{
    const long long ms = delayMs.load();
    if (ms <= 0) return;
    ++count;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto sync = real<int (*)(int)>("fsync");
    wait();
    return sync(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto sync = real<int (*)(int)>("fdatasync");
    wait();
    return sync(fd);
}

namespace lumenframe::test {

SlowDisk::SlowDisk(std::chrono::milliseconds perSync)
{
    count = 0;
    delayMs = perSync.count();
}

SlowDisk::~SlowDisk() { delayMs = 0; }

int SlowDisk::syncs() { return count.load(); }

} // namespace lumenframe::test

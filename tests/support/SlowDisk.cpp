/*
 * Stands in front of the C library's fsync(), fdatasync() and mkdir(): each looks up the next
 * definition once and makes the real call after any wait. A SlowDisk object holds nothing itself;
 * its settings are process-wide variables that the calling threads read, so two objects at once
 * would overwrite each other's.
 */
#include "SlowDisk.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

std::atomic<long long> delayMs{0};
std::atomic<bool> slowFolders{false};
std::atomic<int> count{0};
std::mutex holding;
std::condition_variable released;
bool held = false;

template <typename Sync> Sync real(const char *name) { return reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, name)); }

void wait()
{
    {
        std::unique_lock lock(holding);
        // Counted before blocking, so a test can see through syncs() that a call is being held. A
        // held disk ignores the delay.
        if (held) {
            ++count;
            released.wait(lock, [] { return !held; });
            return;
        }
    }
    // The lock is gone by now, so calls on several threads sleep side by side.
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

extern "C" int mkdir(const char *path, mode_t mode)
{
    static const auto make = real<int (*)(const char *, mode_t)>("mkdir");
    if (slowFolders.load()) wait();
    return make(path, mode);
}

namespace lumenframe::test {

SlowDisk::SlowDisk(std::chrono::milliseconds perSync, Folders folders)
{
    count = 0;
    slowFolders = folders == Folders::slow;
    delayMs = perSync.count();
}

SlowDisk::SlowDisk(Held)
{
    count = 0;
    const std::lock_guard lock(holding);
    held = true;
}

SlowDisk::~SlowDisk()
{
    delayMs = 0;
    slowFolders = false;
    release();
}

void SlowDisk::release()
{
    const std::lock_guard lock(holding);
    held = false;
    released.notify_all();
}

int SlowDisk::syncs() { return count.load(); }

} // namespace lumenframe::test

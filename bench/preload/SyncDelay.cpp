// A slow disk for a benchmark that launches the application: preloaded into it, every fsync() and
// fdatasync() first sleeps for the milliseconds written in the file LUMENFRAME_BENCH_SYNC_DELAY_FILE
// names (read at each call, so the benchmark changes the delay while the application runs; none when
// the file is missing or empty).

#include <chrono>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Flush = int (*)(int);

Flush next(const char *name) { return reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name)); }

long delayMs()
{
    const char *path = std::getenv("LUMENFRAME_BENCH_SYNC_DELAY_FILE");
    if (!path) return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[24] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

void delay()
{
    const long ms = delayMs();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const Flush real = next("fsync");
    delay();
    return real ? real(fd) : 0;
}

extern "C" int fdatasync(int fd)
{
    static const Flush real = next("fdatasync");
    delay();
    return real ? real(fd) : 0;
}

// A disk that never finishes flushing, for the tests that quit while a save waits on it. Preloaded into
// the application, it holds every fsync and fdatasync for two minutes once the file that
// LUMENFRAME_TEST_HOLD_FSYNC names exists, and says so on standard error as the hold begins ("HeldFsync:
// fdatasync held"); before that, both are the system's own.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using Flush = int (*)(int);

Flush next(const char *name) { return reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name)); }

void holdOnceFlagged(const char *call)
{
    const char *flag = std::getenv("LUMENFRAME_TEST_HOLD_FSYNC");
    if (!flag || ::access(flag, F_OK) != 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "HeldFsync: %s held\n", call);
    if (n > 0) (void)!::write(STDERR_FILENO, line, size_t(n));
    timespec rest{120, 0};
    while (::nanosleep(&rest, &rest) != 0) {
    }
}

} // namespace

extern "C" int fsync(int fd)
{
    static const Flush real = next("fsync");
    holdOnceFlagged("fsync");
    return real ? real(fd) : 0;
}

extern "C" int fdatasync(int fd)
{
    static const Flush real = next("fdatasync");
    holdOnceFlagged("fdatasync");
    return real ? real(fd) : 0;
}

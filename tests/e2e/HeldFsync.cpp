// A disk whose flushes do not return while a test says so, for the tests that quit while a save waits
// on it. Preloaded into the application, it holds every fsync and fdatasync while the file that
// LUMENFRAME_TEST_HOLD_FSYNC names exists (for two minutes at most), and says so on standard error as a
// hold begins ("HeldFsync: fdatasync held"); otherwise both are the system's own.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using Flush = int (*)(int);

Flush next(const char *name) { return reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name)); }

bool flagged()
{
    const char *flag = std::getenv("LUMENFRAME_TEST_HOLD_FSYNC");
    return flag && ::access(flag, F_OK) == 0;
}

void holdWhileFlagged(const char *call)
{
    if (!flagged()) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "HeldFsync: %s held\n", call);
    if (n > 0) (void)!::write(STDERR_FILENO, line, size_t(n));
    for (int waited = 0; flagged() && waited < 120 * 20; ++waited) {
        timespec rest{0, 50'000'000};
        while (::nanosleep(&rest, &rest) != 0) {
        }
    }
}

} // namespace

extern "C" int fsync(int fd)
{
    static const Flush real = next("fsync");
    holdWhileFlagged("fsync");
    return real ? real(fd) : 0;
}

extern "C" int fdatasync(int fd)
{
    static const Flush real = next("fdatasync");
    holdWhileFlagged("fdatasync");
    return real ? real(fd) : 0;
}

// A disk whose fsync does not return while a test says so, for the tests that quit while a save waits
// on it. Preloaded into the application, it holds every fsync while the file that
// LUMENFRAME_TEST_HOLD_FSYNC names exists (for two minutes at most); otherwise fsync is the system's own.

#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    const char *flag = std::getenv("LUMENFRAME_TEST_HOLD_FSYNC");
    for (int waited = 0; flag && ::access(flag, F_OK) == 0 && waited < 120 * 20; ++waited) {
        timespec rest{0, 50'000'000};
        while (::nanosleep(&rest, &rest) != 0) {
        }
    }
    return real ? real(fd) : 0;
}

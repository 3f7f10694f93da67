// A disk whose fsync never returns, for the tests that quit while a save waits on it. Preloaded into
// the application, it holds every fsync for two minutes once the file that
// LUMENFRAME_TEST_HOLD_FSYNC names exists; before that, fsync is the system's own.

#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    const char *flag = std::getenv("LUMENFRAME_TEST_HOLD_FSYNC");
    if (flag && ::access(flag, F_OK) == 0) {
        timespec rest{120, 0};
        while (::nanosleep(&rest, &rest) != 0) {
        }
    }
    return real ? real(fd) : 0;
}

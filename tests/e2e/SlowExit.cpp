// An exit that takes its time, as one does on a loaded machine while the windows and thread pools are
// torn down. Preloaded into the application: when the file LUMENFRAME_TEST_SLOW_EXIT names exists as
// the process exits, the exit takes the number of milliseconds written in it longer (and says so on
// standard error, "SlowExit: 2000 ms").

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

long slowExitMs()
{
    const char *flag = std::getenv("LUMENFRAME_TEST_SLOW_EXIT");
    if (!flag) return 0;
    const int fd = ::open(flag, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// Runs within exit(), after main has returned and the application's own statics have gone.
__attribute__((destructor)) void takeTimeToExit()
{
    const long ms = slowExitMs();
    if (ms <= 0) return;
    char line[48];
    const int n = std::snprintf(line, sizeof line, "SlowExit: %ld ms\n", ms);
    if (n > 0) (void)!::write(STDERR_FILENO, line, size_t(n));
    timespec rest{ms / 1000, ms % 1000 * 1'000'000};
    while (::nanosleep(&rest, &rest) != 0) {
    }
}

} // namespace

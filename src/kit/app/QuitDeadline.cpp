/*
 * Ends the process from a SIGALRM handler when a one-shot timer runs out. endAfter stores the
 * end's meaning and monotonic time in atomics, then installs the handler and starts the timer; the
 * handler reads the meaning back, writes a line to stderr and leaves through _exit with the status
 * statusFor gives. One end is armed at a time, and arming keeps the sooner.
 */
#include "app/QuitDeadline.h"

#include "WorkInFlight.h"

#include <atomic>
#include <csignal>
#include <ctime>

#include <sys/time.h>
#include <unistd.h>

namespace lumenframe::QuitDeadline {

namespace {

// What the armed end means, and when it falls (CLOCK_MONOTONIC, nanoseconds; 0 when none is armed).
std::atomic<int> armedMeaning{int(Meaning::overdue)};
std::atomic<long long> armedAt{0};
std::atomic<bool> processEnding{false};

long long monotonicNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void say(const char *text, size_t length)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, length);
}

template <size_t N> void say(const char (&text)[N]) { say(text, N - 1); }

void onEnd(int)
{
    // Async-signal-safe only: the thread it interrupts may hold any lock, the allocator's among them.
    const auto meaning = Meaning(armedMeaning.load());
    const int status = statusFor(meaning);
    if (meaning == Meaning::overdue)
        say("lumenframe: quitting took longer than its limit; ending now");
    else
        say("lumenframe: ending at once as asked again");
    if (status == QuitStatus::lost) say(", with saves unfinished: they are lost");
    // The status becomes one character, which works for single digits only; the line's newline
    // comes from here too.
    const char tail[] = {' ', '(', 's', 't', 'a', 't', 'u', 's', ' ', char('0' + status), ')', '\n'};
    say(tail, sizeof tail);
    ::_exit(status);
}

} // namespace

int statusFor(Meaning meaning)
{
    if (meaning == Meaning::overdue) return QuitStatus::overdue;
    return WorkInFlight::shared().count() > 0 ? QuitStatus::lost : QuitStatus::saved;
}

void endAfter(std::chrono::milliseconds delay, Meaning meaning)
{
    const long long at = monotonicNs() + (long long)delay.count() * 1'000'000LL;
    const long long armed = armedAt.load();
    // With an end armed for 10 s from now, a request for 1 s replaces both its time and its
    // meaning; a request for 12 s changes nothing.
    if (armed != 0 && armed <= at) return;
    armedMeaning.store(int(meaning));
    armedAt.store(at);
    struct sigaction action = {};
    action.sa_handler = onEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    itimerval timer = {};
    // An it_value of zero would disarm the timer, so a delay of zero or less becomes 1 ms. A delay
    // of 1500 ms splits into 1 s and 500000 µs.
    const long long ms = delay.count() > 0 ? delay.count() : 1;
    timer.it_value.tv_sec = time_t(ms / 1000);
    timer.it_value.tv_usec = suseconds_t(ms % 1000 * 1000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void cancel()
{
    const itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    armedAt.store(0);
}

void cancelTheLimit()
{
    if (armedAt.load() != 0 && Meaning(armedMeaning.load()) == Meaning::overdue) cancel();
}

void markEnding() { processEnding.store(true); }

bool ending() { return processEnding.load(); }

} // namespace lumenframe::QuitDeadline

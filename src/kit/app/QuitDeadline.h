#pragma once

// The last word on how long the process has left once a quit is under way, and the exit status that
// says how it ended. A timer signal rather than a watching thread: it still fires while every thread
// waits on another, the interface thread included. Everything here may be called from a signal handler.

#include <chrono>

namespace lumenframe {

// The process's exit status after a quit.
namespace QuitStatus {
// Everything asked for was saved (and nothing was in flight when a second request ended the wait).
inline constexpr int saved = 0;
// Saves or a recording still under way were cut off: by the limit, or by a second request.
inline constexpr int lost = 3;
// The quit, or the exit after it, ran past its limit and was ended from outside the event loop.
inline constexpr int overdue = 4;
} // namespace QuitStatus

namespace QuitDeadline {

// What the end means when it comes.
enum class Meaning {
    // The limit ran out: the status is QuitStatus::overdue.
    overdue,
    // A second quit request: the status says whether work was still in flight then.
    endNow,
};

// How long a second request leaves the interface thread to tidy up (a recording cut off before it
// held a picture is removed) before the process ends without it.
inline constexpr std::chrono::milliseconds graceForASecondRequest{1000};

// Ends the process `delay` from now, unless an end already armed comes sooner.
void endAfter(std::chrono::milliseconds delay, Meaning meaning);
// Disarms whatever end is armed.
void cancel();
// Disarms the end when it is the limit's (Meaning::overdue); an end a second request asked for stays.
void cancelTheLimit();

// The event loop has returned: from now on any quit signal ends the process soon (graceForASecondRequest).
void markEnding();
bool ending();

// The status an end now would have for `meaning`.
int statusFor(Meaning meaning);

} // namespace QuitDeadline

} // namespace lumenframe

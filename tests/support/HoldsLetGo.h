#pragma once

#include "WorkInFlight.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace lumenframe::test {

// Turns the event loop until no work holds the quit, as the application's quit waits; whether it came
// to that within `timeoutMs`.
inline bool holdsLetGo(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (WorkInFlight::shared().count() > 0) {
        if (deadline.hasExpired()) return false;
        QEventLoop turn;
        QTimer::singleShot(10, &turn, &QEventLoop::quit);
        turn.exec();
    }
    return true;
}

} // namespace lumenframe::test

#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace lumenframe::test {

// Lets the event loop run until `done` holds or `timeoutMs` passes; true when it held.
template <typename F> bool waitUntil(F done, int timeoutMs = 5000, int stepMs = 10)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(stepMs);
    }
    return true;
}

} // namespace lumenframe::test

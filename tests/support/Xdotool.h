#pragma once

// Input for tests under Xvfb: runs xdotool and waits for it with the event loop turning, so a grab's
// events are delivered meanwhile.

#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace lumenframe::test {

inline void xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(p.exitCode(), 0);
}

// Drags with the pointer from `from` to `to` in a process of its own, for a drag runs its own loop in
// the dragging program and this one must keep turning: presses `pause` seconds after reaching `from`,
// moves by `firstStep` so the drag starts, then halfway, then onto `to`, and releases. Whether it started.
inline bool startPointerDrag(QProcess &pointer, QPoint from, QPoint to, QPoint firstStep, double pause)
{
    pointer.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("xdotool mousemove %1 %2 sleep %9 mousedown 1 sleep 0.2 mousemove %3 %4 sleep 0.2 "
                                  "mousemove %5 %6 sleep 0.3 mousemove %7 %8 sleep 0.4 mouseup 1")
                       .arg(from.x())
                       .arg(from.y())
                       .arg(from.x() + firstStep.x())
                       .arg(from.y() + firstStep.y())
                       .arg((from.x() + to.x()) / 2)
                       .arg((from.y() + to.y()) / 2)
                       .arg(to.x())
                       .arg(to.y())
                       .arg(pause)});
    return pointer.waitForStarted();
}

} // namespace lumenframe::test

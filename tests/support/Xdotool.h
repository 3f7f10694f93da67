#pragma once

// Input for tests under Xvfb: runs xdotool and waits for it with the event loop turning, so a grab's
// events are delivered meanwhile.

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

} // namespace lumenframe::test

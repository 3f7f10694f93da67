#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <string>

namespace lumenframe::test {

// The longest time the interface thread went without turning its event loop while the meter lived,
// less the time it stood ready to run while the machine's processors were busy with others: that is
// the load's, not ours, and on a loaded machine it alone can come to most of a second. Make it on the
// thread to watch; `phase` names what the thread was doing, so a failure says during what.
class StallMeter {
public:
    StallMeter()
    {
        m_clock.start();
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { look(); });
        m_tick.start();
    }

    void phase(const char *name)
    {
        look();
        m_phase = name;
    }
    qint64 longestMs()
    {
        look();
        return m_longest;
    }
    std::string longestDuring() const { return m_longestDuring; }

    // Milliseconds the calling thread has waited, runnable, for a processor (the scheduler's own count):
    // a wait timed on the thread, less what this grew by meanwhile, is the wait net of the load.
    static qint64 waitedForAProcessorMs()
    {
        QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stats.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() / 1'000'000 : 0;
    }

private:
    void look()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 waited = waitedForAProcessorMs();
        const qint64 stall = (now - m_last) - (waited - m_waited);
        if (stall > m_longest) {
            m_longest = stall;
            m_longestDuring = m_phase;
        }
        m_last = now;
        m_waited = waited;
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_waited = waitedForAProcessorMs();
    qint64 m_longest = 0;
    std::string m_phase = "start";
    std::string m_longestDuring;
};

} // namespace lumenframe::test

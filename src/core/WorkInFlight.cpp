#include "WorkInFlight.h"

#include <QEventLoop>
#include <QTimer>

namespace lumenframe {

WorkInFlight::WorkInFlight(QObject *parent) : QObject(parent) {}

WorkInFlight &WorkInFlight::shared()
{
    static auto *registry = new WorkInFlight;
    return *registry;
}

WorkInFlight::Hold WorkInFlight::hold()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_count;
    }
    return Hold(nullptr, [this](void *) { release(); });
}

void WorkInFlight::release()
{
    bool last = false;
    {
        const std::lock_guard lock(m_mutex);
        last = --m_count == 0;
    }
    if (last) emit finished();
}

bool WorkInFlight::finish(std::chrono::milliseconds limit)
{
    QEventLoop loop;
    // Queued: a hold let go on a worker thread, or inside a step the loop itself runs.
    connect(this, &WorkInFlight::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (count() > 0) loop.exec();
    return count() == 0;
}

} // namespace lumenframe

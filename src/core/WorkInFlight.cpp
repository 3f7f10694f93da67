/*
 * Counts holds under a mutex; each hold is an object-less shared_ptr whose deleter gives its count
 * back.
 */
#include "WorkInFlight.h"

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
    // Emitted after unlocking, so a directly connected slot can call hold() without deadlock.
    if (last) emit finished();
}

} // namespace lumenframe

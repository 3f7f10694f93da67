/*
 * Runs queued jobs on threads that are started on demand and kept, with enqueue() and the workers
 * sharing the queue and the idle count under one mutex until shutdown() drains and joins.
 */
#include "ConnectionPool.h"

#include <algorithm>

namespace lumenframe::standin {

ConnectionPool::ConnectionPool(std::size_t maxThreads) : m_maxThreads(std::max<std::size_t>(maxThreads, 1)) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // A notified worker counts as idle until it wakes, so the queue's length is compared: with
        // one idle and two jobs queued, 2 > 1 starts another thread.
        if (m_jobs.size() > m_idle && m_threads.size() < m_maxThreads) m_threads.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
}

void ConnectionPool::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        // Taken out to be joined without the lock, which the workers need to finish.
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread &thread : threads)
        if (thread.joinable()) thread.join();
}

void ConnectionPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
            --m_idle;
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace lumenframe::standin

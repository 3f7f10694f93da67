#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenframe::standin {

// The server's connections, each served by a thread of its own up to `maxThreads`: with a fixed
// pool, a few dozen connections that stay silent or trickle hold every thread for their whole read
// timeout while every other client waits. Threads are started as connections need them and kept for
// the next ones.
class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(std::size_t maxThreads);
    ~ConnectionPool() override;

    void enqueue(std::function<void()> job) override;
    // Serves what is queued, then ends every thread.
    void shutdown() override;

private:
    void work();

    const std::size_t m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};

} // namespace lumenframe::standin

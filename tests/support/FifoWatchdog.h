#pragma once

// For tests of code that must never wait on a FIFO.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace lumenframe::test {

// Opens the FIFO's other end after ten seconds (and again and again), so that a reader that waits on
// it is let go and the test ends instead of hanging; finish() says whether anyone had to be let go.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QString path) : m_path(std::move(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            auto finished = [this] { return m_finished; };
            if (m_done.wait_for(lock, std::chrono::seconds(10), finished)) return;
            // Let go of every later wait too, until the test is done. O_NONBLOCK fails with ENXIO
            // while nobody reads: then nobody waits either.
            do {
                const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
            } while (!m_done.wait_for(lock, std::chrono::milliseconds(100), finished));
        });
    }
    ~FifoWatchdog() { finish(); }
    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return m_released;
    }

private:
    QString m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_released = false;
};


} // namespace lumenframe::test

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace lumenframe::test {

// Keeps `perAddress` connections from each of `addresses` (loopback addresses) stalled inside their
// TLS handshake, and opens a new one as soon as the server closes one: a flood that comes back as fast
// as it is ended. One thread per address; it stops when the object goes or `limit` has passed.
class ReconnectingFlood {
public:
    ReconnectingFlood(int port, const std::vector<std::string> &addresses, std::size_t perAddress,
                      std::chrono::seconds limit);
    ~ReconnectingFlood();
    ReconnectingFlood(const ReconnectingFlood &) = delete;
    ReconnectingFlood &operator=(const ReconnectingFlood &) = delete;

    // Connections opened so far, the first ones included.
    std::size_t opened() const { return m_opened; }
    // How many the server has closed so far.
    std::size_t ended() const { return m_ended; }
    void stop();

private:
    void keep(int port, std::string address, std::size_t count, std::chrono::seconds limit);

    std::atomic<std::size_t> m_opened = 0;
    std::atomic<std::size_t> m_ended = 0;
    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace lumenframe::test

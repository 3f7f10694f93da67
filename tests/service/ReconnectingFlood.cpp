#include "ReconnectingFlood.h"

#include "SlowConnection.h"

#include <memory>

namespace lumenframe::test {

ReconnectingFlood::ReconnectingFlood(int port, const std::vector<std::string> &addresses, std::size_t perAddress,
                                     std::chrono::seconds limit)
{
    for (const std::string &address : addresses)
        m_threads.emplace_back([this, port, address, perAddress, limit] { keep(port, address, perAddress, limit); });
}

ReconnectingFlood::~ReconnectingFlood() { stop(); }

void ReconnectingFlood::stop()
{
    m_stop = true;
    for (std::thread &thread : m_threads)
        if (thread.joinable()) thread.join();
}

void ReconnectingFlood::keep(int port, std::string address, std::size_t count, std::chrono::seconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<SlowConnection>> connections(count);
    while (!m_stop && std::chrono::steady_clock::now() - start < limit) {
        for (auto &connection : connections) {
            const bool open = connection && connection->connected();
            if (open && !connection->closedByServer()) continue;
            if (open) ++m_ended;
            connection = std::make_unique<SlowConnection>(port, address);
            if (connection->connected() && connection->send(kHandshakeStart)) ++m_opened;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace lumenframe::test

#pragma once

// Requests of which only the newest counts, such as what goes to the clipboard: each start()
// supersedes every earlier request. Work begun for a superseded request may still finish, but its
// result is dropped, so a slow render that ends last never overwrites what a later press gave.
// Interface thread only.

#include "BackgroundWork.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>
#include <utility>

namespace lumenframe {

class NewestOnly {
public:
    using Ticket = quint64;

    // A new request; every ticket given before is superseded.
    Ticket start() { return ++m_newest; }
    // Whether nothing was started since `ticket`.
    bool isNewest(Ticket ticket) const { return ticket == m_newest; }

    // Starts a request and runs `work` on the shared pool; its result, or nothing when a newer request
    // was started while it ran.
    template <typename Work> auto run(Work work) -> QCoro::Task<std::optional<std::invoke_result_t<Work>>>
    {
        const Ticket ticket = start();
        auto running = BackgroundWork::run(std::move(work));
        auto result = co_await std::move(running);
        if (!isNewest(ticket)) co_return std::nullopt;
        co_return std::optional<std::invoke_result_t<Work>>(std::move(result));
    }

private:
    Ticket m_newest = 0;
};

} // namespace lumenframe

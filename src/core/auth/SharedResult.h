#pragma once

// A result that any number of coroutines can await. A QCoro task hands its result to one awaiter only
// (it is moved out), so work that several callers share (the token refresh) publishes here instead.
// Waiters are resumed from the event loop, never from inside resolve() or reject(): whoever settles
// the result finishes what it is doing before any waiter runs.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace lumenframe {

template <typename T> class SharedResult {
    struct State {
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    bool isSettled() const { return m_state->settled; }

    void resolve(T value)
    {
        if (m_state->settled) return;
        m_state->value = std::move(value);
        settle();
    }

    void reject(std::exception_ptr error)
    {
        if (m_state->settled) return;
        m_state->error = std::move(error);
        settle();
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->settled; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        // Every waiter gets its own copy of the value, or the same error.
        T await_resume() const
        {
            if (state->error) std::rethrow_exception(state->error);
            return *state->value;
        }
    };

    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    void settle()
    {
        m_state->settled = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_state->waiters, {})) {
            QCoreApplication *app = QCoreApplication::instance();
            if (app) {
                QMetaObject::invokeMethod(
                    app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
            } else {
                waiter.resume();
            }
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace lumenframe

#pragma once

// Runs a task to its end in a nested event loop and returns its value or rethrows its exception.
// QCoro::waitFor alone never returns when the task throws: its inner coroutine stores the exception
// and skips quitting the loop.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace lumenframe::test {

namespace detail {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

struct Done {};

inline QCoro::Task<Outcome<Done>> captureVoid(QCoro::Task<> task)
{
    Outcome<Done> outcome;
    try {
        co_await task;
        outcome.value.emplace();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace detail

template <typename T> T await(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        auto outcome = QCoro::waitFor(detail::captureVoid(std::move(task)));
        if (outcome.error) std::rethrow_exception(outcome.error);
    } else {
        auto outcome = QCoro::waitFor(detail::capture(std::move(task)));
        if (outcome.error) std::rethrow_exception(outcome.error);
        return std::move(*outcome.value);
    }
}

} // namespace lumenframe::test

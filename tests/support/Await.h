#pragma once

// Running a task to its end in a nested event loop. QCoro::waitFor alone never returns when the
// awaited task throws: its inner coroutine stores the exception and skips quitting the loop. So
// tests await through a wrapper that always completes, and look at the value or the exception after.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace lumenframe::test {

// The value or the exception of a finished task.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The error as E, or nothing when the task succeeded or failed with another type.
    template <typename E> std::optional<E> errorAs() const
    {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <typename T> QCoro::Task<Outcome<T>> captureOutcome(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

template <typename T> Outcome<T> runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome(std::move(task)));
}

namespace detail {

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

// The task's value; its exception is rethrown here.
template <typename T> T await(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        auto outcome = QCoro::waitFor(detail::captureVoid(std::move(task)));
        if (outcome.error) std::rethrow_exception(outcome.error);
    } else {
        Outcome<T> outcome = runTask(std::move(task));
        if (outcome.error) std::rethrow_exception(outcome.error);
        return std::move(*outcome.value);
    }
}

} // namespace lumenframe::test

#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace lumenframe::test {

// The value or the exception of a finished task. QCoro::waitFor never returns when the awaited
// task throws, so tests await through this.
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
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

template <typename T> Outcome<T> runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome(std::move(task)));
}

} // namespace lumenframe::test

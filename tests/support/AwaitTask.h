#pragma once

// QCoro::waitFor never returns when the awaited task throws (its helper coroutine skips quitting the
// loop). Tests await a task that may throw through awaitTask: the wrapper always completes, and the
// exception is rethrown afterwards.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace lumenframe::test {

template <class T> QCoro::Task<bool> settle(QCoro::Task<T> task, std::optional<T> &out, std::exception_ptr &error)
{
    try {
        out = co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}

template <class T> T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    std::exception_ptr error;
    QCoro::waitFor(settle(std::move(task), out, error));
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}

} // namespace lumenframe::test

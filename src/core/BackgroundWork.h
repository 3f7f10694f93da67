#pragma once

// Work handed from the interface thread to a thread pool and awaited there. Awaiting goes through a
// watcher, never through QFuture::result() or waitForFinished(): Qt runs a task that has not started
// yet on the thread that asks for its result, so a busy pool would hand a capture's encode and save
// back to the interface thread.

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace lumenframe::BackgroundWork {

// Runs `work` on `pool` and gives its result to the awaiting coroutine on the caller's thread.
template <typename Work> auto run(QThreadPool &pool, Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    auto future = QtConcurrent::run(&pool, std::move(work));
    co_return co_await future;
}

// The same on the application's shared pool.
template <typename Work> auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    return run(*QThreadPool::globalInstance(), std::move(work));
}

} // namespace lumenframe::BackgroundWork

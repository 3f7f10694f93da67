#pragma once

// A named set of worker threads that work is handed to and awaited from the interface thread. Each
// executor has one owner that says what runs on it; nothing runs on Qt's global pool, which the
// application object waits for without limit when the process ends.
//
// Awaiting goes through a watcher, never through QFuture::result() or waitForFinished() on the
// interface thread: Qt runs a task that has not started yet on the thread that asks for its result,
// so a busy executor would hand its work back to the interface thread. A worker thread may wait for
// another executor's future: at worst it does that work itself.

#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace lumenframe {

class Executor {
public:
    // `threads` run at once; with one, work runs in the order it was started.
    Executor(const QString &name, int threads, QThread::Priority priority = QThread::InheritPriority)
    {
        m_pool.setObjectName(name);
        m_pool.setMaxThreadCount(threads);
        m_pool.setThreadPriority(priority);
    }
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    // Starts `work`; the future is for work on another executor that needs its result.
    template <typename Work> auto start(Work work) -> QFuture<std::invoke_result_t<Work>>
    {
        return QtConcurrent::run(&m_pool, std::move(work));
    }

    // Runs `work` and gives its result to the awaiting coroutine on the caller's thread.
    template <typename Work> auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
    {
        auto future = start(std::move(work));
        co_return co_await future;
    }

    // Waits until all work started here is done.
    void waitForDone() { m_pool.waitForDone(); }

    // Work started and not yet done (for tests and measurements).
    int active() const { return m_pool.activeThreadCount(); }

private:
    QThreadPool m_pool;
};

} // namespace lumenframe

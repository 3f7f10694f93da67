#pragma once

// The memory the whole application may spend on decoding pictures at once. A small file can claim a
// picture of gigabytes; every decode first takes what its picture will need from this one budget, and
// waits while others hold it, so several large files never decode side by side past the limit. A
// picture that would need more than the whole budget is refused.
//
// Everything that decodes waits in one queue, served in the order it asked: a small request never
// overtakes a large one that waits before it, whichever window either comes from.

#include "Executor.h"

#include <QFuture>
#include <QObject>
#include <QPromise>


#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace lumenframe {

class DecodeBudget : public QObject {
    Q_OBJECT
public:
    // Enough for a 16384 × 16384 picture at four bytes a pixel, or a 12000 × 9000 panorama twice.
    static constexpr qint64 defaultCapacity = qint64(1) << 30;

    // What one decode holds; gives its bytes back when the last copy goes, on any thread.
    class Share {
    public:
        Share(DecodeBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        ~Share();
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;
        qint64 bytes() const { return m_bytes; }

    private:
        DecodeBudget *m_budget;
        qint64 m_bytes;
    };

    explicit DecodeBudget(qint64 capacity = defaultCapacity, QObject *parent = nullptr);

    // The application's one budget; never destroyed, any thread.
    static DecodeBudget &shared();

    qint64 capacity() const { return m_capacity; }
    qint64 available() const;
    // Whether a picture needing `bytes` can ever be decoded within the budget.
    bool admits(qint64 bytes) const { return bytes >= 0 && bytes <= m_capacity; }

    // A share of `bytes` when that much is free now and nobody waits, else null (also when the budget
    // never admits it).
    std::shared_ptr<Share> tryTake(qint64 bytes);
    // A place in the queue. Its share comes once every request before it was served and that much is
    // free; dropping the request gives the share back, also one that comes later, and lets the requests
    // behind it move up at once.
    class Request {
    public:
        Request() = default;
        ~Request();
        Request(const Request &) = delete;
        Request &operator=(const Request &) = delete;
        // Finished once served: then take() gives the share (null when the budget never admits it).
        QFuture<void> served() const { return m_served; }
        std::shared_ptr<Share> take() { return std::move(m_share); }

    private:
        friend class DecodeBudget;
        DecodeBudget *m_budget = nullptr;
        QPromise<void> m_promise;
        QFuture<void> m_served = m_promise.future();
        std::shared_ptr<Share> m_share;
    };

    std::shared_ptr<Request> request(qint64 bytes);
    // request(), awaited.
    QCoro::Task<std::shared_ptr<Share>> take(qint64 bytes);
    // Requests still queued.
    qsizetype waiting() const;

    // "1 GB", "640 MB": the sizes the alerts name.
    static QString describe(qint64 bytes);
    // `needed` and `limit` as describe() names them, given as many more decimals as it takes for the
    // first to read larger than the second ("1.02 GB" beside "1 GB", never "1 GB" beside "1 GB").
    // `needed` must be larger than `limit`.
    static std::pair<QString, QString> describeBeyond(qint64 needed, qint64 limit);

    // The threads for decodes that come in numbers, such as a window full of thumbnails. Work waits for
    // its share on the asking thread, never here, so a queue that stands still holds no thread.
    Executor &threads() { return m_threads; }

private:
    struct Waiter {
        qint64 bytes;
        // Weak: a request nobody holds any more is skipped.
        std::weak_ptr<Request> request;
    };

    void giveBack(qint64 bytes);
    // Hands shares to the waiters at the front of the queue for as long as they fit.
    void serve();
    bool fits(qint64 bytes) const { return m_used + bytes <= m_capacity; }

    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    qint64 m_used = 0;
    std::deque<Waiter> m_waiters;
    Executor m_threads;
};

} // namespace lumenframe

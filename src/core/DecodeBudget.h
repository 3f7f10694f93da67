#pragma once

// The memory the whole application may spend on decoding pictures at once. A small file can claim a
// picture of gigabytes; every decode first takes what its picture will need from this one budget, and
// waits while others hold it, so several large files never decode side by side past the limit. A
// picture that would need more than the whole budget is refused.

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <mutex>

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

    // The application's one budget; lives on the thread that first asks for it (the interface thread).
    static DecodeBudget &shared();

    qint64 capacity() const { return m_capacity; }
    qint64 available() const;
    // Whether a picture needing `bytes` can ever be decoded within the budget.
    bool admits(qint64 bytes) const { return bytes >= 0 && bytes <= m_capacity; }

    // A share of `bytes` when that much is free now, else null (also when the budget never admits it).
    std::shared_ptr<Share> tryTake(qint64 bytes);
    // Waits until `bytes` are free and takes them; null at once when the budget never admits them.
    QCoro::Task<std::shared_ptr<Share>> take(qint64 bytes);

    // "1 GB", "640 MB": the sizes the alerts name.
    static QString describe(qint64 bytes);

signals:
    // Some bytes came back; emitted on the thread that gave them, delivered to each waiter's thread.
    void released();

private:
    void giveBack(qint64 bytes);

    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    qint64 m_used = 0;
};

} // namespace lumenframe

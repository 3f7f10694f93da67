#pragma once

// Work that must finish before the process ends, such as a capture on its way into the save folder.
// Such work holds a Hold from its start until its last step (on any thread) is done; when the
// application quits, it keeps the event loop turning until no hold is left (announced by finished()),
// so the work's remaining steps on the interface thread (the history, the panel's "saved") still run,
// but for a limited time only: work still running then is abandoned, and the process ends without
// waiting for its thread.

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace lumenframe {

class WorkInFlight : public QObject {
    Q_OBJECT
public:
    // Keeps the process from ending until the last copy goes, on any thread.
    using Hold = std::shared_ptr<void>;

    explicit WorkInFlight(QObject *parent = nullptr);

    // The application's one registry; lives on the thread that first asks for it (the interface
    // thread) and is never destroyed, so a hold let go during exit still finds it.
    static WorkInFlight &shared();

    Hold hold();
    // Lock-free: also read from a signal handler while the process ends.
    int count() const { return m_count.load(std::memory_order_acquire); }

signals:
    // The last hold was let go; emitted on the thread that let it go. A quit waits for nothing else:
    // without it every quit with a save in flight would last its whole limit.
    void finished();

private:
    void release();

    mutable std::mutex m_mutex;
    std::atomic<int> m_count = 0;
};

} // namespace lumenframe

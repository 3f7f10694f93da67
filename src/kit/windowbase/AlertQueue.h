#pragma once

// The application's alerts, one at a time. Each is modal for the whole application, and of two modal
// boxes only the newer takes input, wherever the window manager stacks them: an older alert kept on top
// would cover a newer one and no longer answer. So an alert that comes while another is up waits,
// unshown, and shows once every alert before it has been dismissed.

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>

class QMessageBox;

namespace lumenframe {

class AlertQueue : public QObject {
    Q_OBJECT
public:
    static AlertQueue &shared();

    // Shows `alert` (built, not shown) in its turn, raised and active; the task ends once it has been
    // dismissed, or at its turn when it was deleted while it waited.
    QCoro::Task<> present(QMessageBox *alert);

    // Alerts waiting for their turn behind the one up.
    qsizetype waiting() const;

signals:
    // The alert up was dismissed: the next one's turn.
    void advanced();

private:
    std::deque<quint64> m_line;
    quint64 m_nextTicket = 0;
};

} // namespace lumenframe

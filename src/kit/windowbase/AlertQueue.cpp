/*
 * Lines alerts up by ticket number: present() joins the back, waits until its ticket is at the
 * front, shows the box until it is dismissed, then leaves and wakes the rest.
 */
#include "windowbase/AlertQueue.h"

#include "windowbase/Dismissal.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>

namespace lumenframe {

AlertQueue &AlertQueue::shared()
{
    static AlertQueue queue;
    return queue;
}

qsizetype AlertQueue::waiting() const { return m_line.empty() ? 0 : qsizetype(m_line.size()) - 1; }

QCoro::Task<> AlertQueue::present(QMessageBox *alert)
{
    const QPointer<QMessageBox> box = alert;
    const quint64 ticket = m_nextTicket++;
    m_line.push_back(ticket);
    // Each wake-up checks again: with 0, 1 and 2 in line, 0 leaving lets 1 through while 2 keeps
    // waiting.
    while (m_line.front() != ticket)
        co_await qCoro(this, &AlertQueue::advanced);
    if (box) {
        box->show();
        box->raise();
        box->activateWindow();
        co_await Dismissal::dismissed(box.data());
    }
    // Reached for a deleted box too: a ticket left at the front would hold back the alerts behind
    // it.
    m_line.erase(std::find(m_line.begin(), m_line.end(), ticket));
    emit advanced();
}

} // namespace lumenframe

#include "DecodeBudget.h"

#include <QCoro/QCoroFuture>

#include <cmath>
#include <vector>

namespace lumenframe {
namespace {

// Decoding a 2880 x 1800 capture for its thumbnail takes about 20 MB and 0.15 s of one core. Two at a
// time keep the interface thread and the rest of the machine responsive and the memory of a full
// grid's first decodes near 40 MB instead of one capture per core; the cards on screen still fill
// within a second.
constexpr int decodeThreads = 2;

} // namespace

DecodeBudget::Share::~Share()
{
    if (m_budget) m_budget->giveBack(m_bytes);
}

DecodeBudget::Request::~Request()
{
    // Its place in the queue is empty now: whoever waits behind it may fit.
    if (m_budget) m_budget->serve();
}

DecodeBudget::DecodeBudget(qint64 capacity, QObject *parent)
    : QObject(parent), m_capacity(capacity),
      m_threads(QStringLiteral("Lumenframe decoding"), decodeThreads, QThread::LowPriority)
{
}

DecodeBudget &DecodeBudget::shared()
{
    // Never destroyed: shares held by decodes still running at exit give their bytes back to it.
    static auto *budget = new DecodeBudget;
    return *budget;
}

qint64 DecodeBudget::available() const
{
    const std::lock_guard lock(m_mutex);
    return m_capacity - m_used;
}

std::shared_ptr<DecodeBudget::Share> DecodeBudget::tryTake(qint64 bytes)
{
    if (!admits(bytes)) return nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_waiters.empty() || !fits(bytes)) return nullptr;
        m_used += bytes;
    }
    return std::make_shared<Share>(this, bytes);
}

std::shared_ptr<DecodeBudget::Request> DecodeBudget::request(qint64 bytes)
{
    auto request = std::make_shared<Request>();
    request->m_promise.start();
    if (!admits(bytes)) {
        request->m_promise.finish();
        return request;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_waiters.push_back({bytes, request});
    }
    request->m_budget = this;
    serve();
    return request;
}

QCoro::Task<std::shared_ptr<DecodeBudget::Share>> DecodeBudget::take(qint64 bytes)
{
    const std::shared_ptr<Request> queued = request(bytes);
    const QFuture<void> served = queued->served();
    co_await served;
    co_return queued->take();
}

qsizetype DecodeBudget::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_waiters.size());
}

void DecodeBudget::serve()
{
    std::vector<std::pair<std::shared_ptr<Request>, qint64>> served;
    // A request dropped by its holder while it is looked at here ends with the last copy, which serves
    // the queue again: that copy must go after the lock.
    std::shared_ptr<Request> head;
    {
        const std::lock_guard lock(m_mutex);
        while (!m_waiters.empty()) {
            head = m_waiters.front().request.lock();
            const qint64 bytes = m_waiters.front().bytes;
            if (head && !fits(bytes)) break;
            m_waiters.pop_front();
            if (!head) continue;
            m_used += bytes;
            served.emplace_back(std::move(head), bytes);
        }
    }
    // Outside the lock: a share whose request is dropped meanwhile goes straight back.
    for (auto &[request, bytes] : served) {
        request->m_share = std::make_shared<Share>(this, bytes);
        request->m_promise.finish();
    }
}

void DecodeBudget::giveBack(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    serve();
}

namespace {

constexpr double mb = 1 << 20;
constexpr double gb = 1 << 30;

// `bytes` to `decimals` places, trailing zeros dropped ("1.5 GB", "1 GB", "1.02 GB").
QString describeTo(qint64 bytes, int decimals, bool inGb)
{
    const double value = bytes / (inGb ? gb : mb);
    QString number = QString::number(value, 'f', decimals);
    if (number.contains(u'.')) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(u'.')) number.chop(1);
    }
    if (!inGb && number == QLatin1String("0")) number = QStringLiteral("1");
    return number + (inGb ? QStringLiteral(" GB") : QStringLiteral(" MB"));
}

} // namespace

QString DecodeBudget::describe(qint64 bytes)
{
    const bool inGb = bytes >= gb;
    return describeTo(bytes, inGb ? 1 : 0, inGb);
}

std::pair<QString, QString> DecodeBudget::describeBeyond(qint64 needed, qint64 limit)
{
    const bool neededInGb = needed >= gb;
    // A limit just short of a gigabyte beside a figure in gigabytes ("1 GB" beside "1024 MB") is named
    // in gigabytes too; one far short of it reads plainly in megabytes.
    const bool limitInGb = limit >= gb || (neededInGb && limit >= 1000 * mb);
    // Rounding keeps the order of two figures in one unit: once they read differently, the larger
    // reads larger.
    int decimals = neededInGb ? 1 : 0;
    QString first = describeTo(needed, decimals, neededInGb);
    QString second = describeTo(limit, decimals, limitInGb);
    while (neededInGb == limitInGb && first == second && decimals < 12) {
        ++decimals;
        first = describeTo(needed, decimals, neededInGb);
        second = describeTo(limit, decimals, limitInGb);
    }
    return {first, second};
}

} // namespace lumenframe

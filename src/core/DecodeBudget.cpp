#include "DecodeBudget.h"

#include <QCoro/QCoroSignal>

#include <chrono>

#include <cmath>

namespace lumenframe {

DecodeBudget::Share::~Share()
{
    if (m_budget) m_budget->giveBack(m_bytes);
}

DecodeBudget::DecodeBudget(qint64 capacity, QObject *parent) : QObject(parent), m_capacity(capacity) {}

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
        if (m_used + bytes > m_capacity) return nullptr;
        m_used += bytes;
    }
    return std::make_shared<Share>(this, bytes);
}

QCoro::Task<std::shared_ptr<DecodeBudget::Share>> DecodeBudget::take(qint64 bytes)
{
    if (!admits(bytes)) co_return std::shared_ptr<Share>();
    for (;;) {
        if (auto share = tryTake(bytes)) co_return share;
        // Bytes given back on another thread between the try and the wait are seen at the next look.
        co_await qCoro(this, &DecodeBudget::released, std::chrono::milliseconds(200));
    }
}

void DecodeBudget::giveBack(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    emit released();
}

QString DecodeBudget::describe(qint64 bytes)
{
    constexpr double mb = 1 << 20;
    constexpr double gb = 1 << 30;
    if (bytes >= gb) {
        const double value = std::round(bytes / gb * 10) / 10;
        return QString::number(value, 'f', value == std::floor(value) ? 0 : 1) + QStringLiteral(" GB");
    }
    return QString::number(std::max<qint64>(1, std::llround(bytes / mb))) + QStringLiteral(" MB");
}

} // namespace lumenframe

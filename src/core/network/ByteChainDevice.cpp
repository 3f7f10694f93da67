#include "network/ByteChainDevice.h"

#include <algorithm>
#include <cstring>

namespace lumenframe {

ByteChainDevice::ByteChainDevice(QList<QByteArray> pieces, QObject *parent)
    : QIODevice(parent), m_pieces(std::move(pieces))
{
    m_pieces.removeIf([](const QByteArray &piece) { return piece.isEmpty(); });
    m_starts.reserve(m_pieces.size());
    for (const QByteArray &piece : std::as_const(m_pieces)) {
        m_starts.append(m_size);
        m_size += piece.size();
    }
    // Unbuffered: reads go straight to the pieces, and pos() in readData is the position to read at.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 ByteChainDevice::readData(char *data, qint64 maxSize)
{
    qint64 at = pos();
    if (at >= m_size) return -1;
    // The last piece that starts at or before the position.
    qsizetype i = std::upper_bound(m_starts.cbegin(), m_starts.cend(), at) - m_starts.cbegin() - 1;
    qint64 copied = 0;
    while (copied < maxSize && i < m_pieces.size()) {
        const QByteArray &piece = m_pieces[i];
        const qint64 offset = at - m_starts[i];
        const qint64 n = std::min<qint64>(maxSize - copied, piece.size() - offset);
        std::memcpy(data + copied, piece.constData() + offset, size_t(n));
        copied += n;
        at += n;
        ++i;
    }
    return copied;
}

qint64 ByteChainDevice::writeData(const char *, qint64) { return -1; }

} // namespace lumenframe

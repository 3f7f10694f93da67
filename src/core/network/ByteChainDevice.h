#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

namespace lumenframe {

// A read-only, random-access device over byte arrays read one after the other, as if they were one:
// a request body made of a few small headers and a large file is sent from where each piece lies,
// never copied into one array first. Opened for reading on construction.
class ByteChainDevice final : public QIODevice {
    Q_OBJECT

public:
    explicit ByteChainDevice(QList<QByteArray> pieces, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QList<QByteArray> m_pieces;
    // Where each piece starts within the whole.
    QList<qint64> m_starts;
    qint64 m_size = 0;
};

} // namespace lumenframe

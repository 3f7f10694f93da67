/*
 * Wraps the kernel's random generator and Qt's base64 and MD5 as small functions without shared
 * state.
 */
#include "network/Crypto.h"

#include <QCryptographicHash>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace lumenframe {

QByteArray SecureRandom::bytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so each pass goes
    // on from filled.
    while (filled < count) {
        const ssize_t n = ::getrandom(out.data() + filled, size_t(count - filled), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        filled += n;
    }
    return out;
}

QString Base64URL::encode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString Digest::md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace lumenframe

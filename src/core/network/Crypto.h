#pragma once

// Byte utilities shared by the service clients: secure random bytes, unpadded base64url, MD5 in hex.

#include <QByteArray>
#include <QString>

namespace lumenframe {

namespace SecureRandom {
// count bytes from the kernel's cryptographic generator (getrandom). The program aborts rather than
// hand out bytes the generator did not fill: no caller could use a weak verifier or state safely.
QByteArray bytes(qsizetype count);
} // namespace SecureRandom

namespace Base64URL {
// RFC 4648 section 5 without padding: 48 bytes give 64 characters, 24 bytes give 32.
QString encode(const QByteArray &bytes);
} // namespace Base64URL

namespace Digest {
// 32 lower-case hexadecimal digits.
QString md5Hex(const QByteArray &bytes);
} // namespace Digest

} // namespace lumenframe

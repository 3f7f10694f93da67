/*
 * Wraps OpenSSL for random tokens, digests and password records, and passes binary data around as
 * std::string. Tokens are random bytes run through base64url. Password records join a salt and a
 * PBKDF2 result in the same encoding, and checking one decodes both parts and derives the hash
 * again. A failing OpenSSL digest, derivation or random call aborts the process, so callers have
 * no error to handle; a malformed password record merely fails to verify. The functions share no
 * mutable state, while the streaming MD5 keeps its own context in each object.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumenframe::standin::crypto {

namespace {

// Slow enough to make an offline guess at a stolen accounts file costly, fast enough that a sign-in
// on the authorization page still answers at once.
constexpr int kPbkdf2Iterations = 120000;

// Returns raw bytes, not text: 32 for SHA-256 and 16 for MD5, as reported by OpenSSL in length.
std::string digest(const EVP_MD *md, std::string_view bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) std::abort();
    return std::string(reinterpret_cast<const char *>(out), length);
}

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The unsigned type matters: a plain char may be negative from 0x80 up, and the shift would
    // then index before the table. 0xAF gives digits 10 and 15, "af".
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Undoes base64url by restoring the standard alphabet and the padding that EVP_DecodeBlock needs.
// A 16-byte salt is stored as 22 characters: padded to 24 it decodes to 18 bytes, and the two "="
// take that back to 16. out is written only on success.
bool decodeBase64url(std::string_view text, std::string &out)
{
    std::string standard(text);
    for (char &c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    std::string buffer(standard.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(buffer.data()),
                                  reinterpret_cast<const unsigned char *>(standard.data()),
                                  static_cast<int>(standard.size()));
    if (n < 0) return false;
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (auto it = standard.rbegin(); it != standard.rend() && *it == '='; ++it) --length;
    out.assign(buffer.data(), length);
    return true;
}

// The 32-byte result is part of the stored format: with another length, records already written
// would no longer match.
std::string pbkdf2(std::string_view password, std::string_view salt, int iterations)
{
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof out, out) != 1)
        std::abort();
    return std::string(reinterpret_cast<const char *>(out), sizeof out);
}

} // namespace

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(count)) != 1) {
        std::fputs("cairnpost-standin: the random generator failed\n", stderr);
        std::abort();
    }
    return bytes;
}

std::string randomToken(std::size_t count) { return base64url(randomBytes(count)); }

std::string base64url(std::string_view bytes)
{
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. For 16 bytes that is 4 * 6 + 1 = 25; the resize drops the NUL, and
    // leaving out two "=" gives 22.
    std::string buffer(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(buffer.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    buffer.resize(static_cast<std::size_t>(n));
    std::string text;
    text.reserve(buffer.size());
    for (char c : buffer) {
        if (c == '+') text.push_back('-');
        else if (c == '/') text.push_back('_');
        else if (c != '=') text.push_back(c);
    }
    return text;
}

std::string sha256(std::string_view bytes) { return digest(EVP_sha256(), bytes); }
std::string sha256Hex(std::string_view bytes) { return hex(sha256(bytes)); }
std::string md5Hex(std::string_view bytes) { return hex(digest(EVP_md5(), bytes)); }

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // Compare digests so that differing lengths take the same path too.
    const std::string da = sha256(a), db = sha256(b);
    // Both digests are 32 bytes long, so comparing da.size() bytes stays inside both.
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

// A fresh salt gives the same password a different record each time, so records can't be compared
// as text; use verifyPassword. The iteration count travels in the record, so changing the constant
// leaves older records usable.
std::string hashPassword(std::string_view password)
{
    const std::string salt = randomBytes(16);
    return "pbkdf2-sha256$" + std::to_string(kPbkdf2Iterations) + "$" + base64url(salt) + "$" +
           base64url(pbkdf2(password, salt, kPbkdf2Iterations));
}

bool verifyPassword(std::string_view password, std::string_view stored)
{
    const std::string_view prefix = "pbkdf2-sha256$";
    if (stored.substr(0, prefix.size()) != prefix) return false;
    stored.remove_prefix(prefix.size());
    const auto d1 = stored.find('$');
    if (d1 == std::string_view::npos) return false;
    const auto d2 = stored.find('$', d1 + 1);
    if (d2 == std::string_view::npos) return false;
    int iterations = 0;
    try {
        // std::stoi throws on an empty or oversized number, which makes the record invalid instead
        // of failing the sign-in with an exception.
        iterations = std::stoi(std::string(stored.substr(0, d1)));
    } catch (...) {
        return false;
    }
    // The count comes from the stored record, so its range is checked before use: PBKDF2 needs at
    // least one round, and the upper bound limits the work one check can cost.
    if (iterations < 1 || iterations > 10000000) return false;
    std::string salt, expected;
    if (!decodeBase64url(stored.substr(d1 + 1, d2 - d1 - 1), salt)) return false;
    if (!decodeBase64url(stored.substr(d2 + 1), expected)) return false;
    return constantTimeEquals(pbkdf2(password, salt, iterations), expected);
}

} // namespace lumenframe::standin::crypto

namespace lumenframe::standin::crypto {

Md5Stream::Md5Stream() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_md5(), nullptr) != 1) std::abort();
}

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(m_context); }

void Md5Stream::update(const char *data, std::size_t length)
{
    if (EVP_DigestUpdate(m_context, data, length) != 1) std::abort();
}

// Finishes the digest, so call it once, after the last update; the context takes no more data
// afterwards.
std::string Md5Stream::hexDigest()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, out, &length) != 1) std::abort();
    return hex(std::string_view(reinterpret_cast<const char *>(out), length));
}

} // namespace lumenframe::standin::crypto

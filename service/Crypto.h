#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small wrappers over OpenSSL for the stand-in: random tokens, digests, password hashes.
namespace lumenframe::standin::crypto {

// `count` bytes from OpenSSL's CSPRNG; aborts the process when the generator fails, because a token
// made of unfilled bytes would be guessable.
std::string randomBytes(std::size_t count);

// Unpadded base64url of `count` random bytes: the form of every token, code and secret we hand out.
std::string randomToken(std::size_t count = 32);

std::string base64url(std::string_view bytes);
std::string sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string md5Hex(std::string_view bytes);

// Compares without an early exit, so the time taken says nothing about where two secrets differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// "pbkdf2-sha256$<iterations>$<salt b64url>$<hash b64url>".
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);

} // namespace lumenframe::standin::crypto

struct evp_md_ctx_st;

namespace lumenframe::standin::crypto {

// MD5 over data that arrives in pieces (a streamed file transfer).
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream &) = delete;
    Md5Stream &operator=(const Md5Stream &) = delete;
    void update(const char *data, std::size_t length);
    std::string hexDigest();

private:
    ::evp_md_ctx_st *m_context;
};

} // namespace lumenframe::standin::crypto

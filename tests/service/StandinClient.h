#pragma once

// What tests do as clients of the stand-in beyond signing in: the seeded accounts, image and
// recording uploads as the application sends them.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace lumenframe::test {

// The accounts every StandinInstance starts with (password StandinInstance::kPassword).
constexpr const char *kFree = "free@test.invalid";
constexpr const char *kPro = "pro@test.invalid";

// A small valid-looking PNG: the signature and then arbitrary bytes are enough for the type check.
std::string pngBytes(std::size_t size, char fill = 'x');

httplib::Headers bearer(const std::string &token);

struct Upload {
    int tokenStatus = 0, uploadStatus = 0;
    nlohmann::json tokenBody, uploadBody;
};

// The two requests of an image upload, as the client sends them.
Upload uploadImage(httplib::SSLClient &client, const std::string &bytes, const std::string &accessToken = {},
                   const std::string &contentType = "image/png", const std::string &announcedMd5 = {});

// The path of a link the server gave; a failure when it does not start with the origin.
std::string pathOf(const std::string &link, const std::string &origin);

struct Recording {
    int startStatus = 0, putStatus = 0, finishStatus = 0;
    nlohmann::json start, finish;
};

// Start, file transfer and finish of a recording upload (`announced` < 0: the real size).
Recording uploadRecording(httplib::SSLClient &client, const std::string &origin, const std::string &accessToken,
                          const std::string &bytes, std::int64_t announced = -1, bool finishFirst = false);

} // namespace lumenframe::test

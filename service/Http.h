#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Request and response helpers shared by the stand-in's routes.
namespace lumenframe::standin::http {

using FormFields = std::vector<std::pair<std::string, std::string>>;

void sendJson(httplib::Response &res, int status, const nlohmann::json &body);
// An OAuth-style error body: {"error": code} plus "error_description" when given.
void sendError(httplib::Response &res, int status, const std::string &error, const std::string &description = {});
void sendHtml(httplib::Response &res, int status, const std::string &html);

// application/x-www-form-urlencoded, "+" read as a space; nullopt when an escape is malformed.
std::optional<FormFields> decodeForm(const std::string &body);
// The one value of `name`; nullopt when absent. `duplicate` is set when it occurs more than once.
std::optional<std::string> field(const FormFields &fields, const std::string &name, bool *duplicate = nullptr);

// Every byte that `keep` refuses becomes %XX; by default all but the URL's unreserved characters.
bool isUnreserved(unsigned char c);
std::string percentEncode(const std::string &text, bool (*keep)(unsigned char) = isUnreserved);
std::string htmlEscape(const std::string &text);

// The token of an "Authorization: Bearer ..." header; nullopt when the header is absent, empty string
// when it is present but not a bearer credential.
std::optional<std::string> bearerToken(const httplib::Request &req);

// The media type of a Content-Type header, lower-cased and without parameters.
std::string mediaType(const std::string &contentType);

// Appends query items to a URI that may already carry a query.
std::string appendQuery(const std::string &uri, const FormFields &items);

// Reads a streamed request body to its end and keeps none of it (a multipart one through the form
// reader, which the library requires for it); false when it did not arrive whole.
bool discardBody(const httplib::Request &req, const httplib::ContentReader &reader);

// Answers 200 with the file at `path`, read from it piece by piece as the client takes the answer, so
// no answer holds a copy of its file; false (and nothing set) when it cannot be opened.
bool sendFile(httplib::Response &res, const std::filesystem::path &path, const std::string &contentType);

// True for ids we hand out (base64url text), so a path built from one stays inside its folder.
bool isSafeId(const std::string &id);

} // namespace lumenframe::standin::http

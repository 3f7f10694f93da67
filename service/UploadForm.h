#pragma once

#include "Crypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenframe::standin {

// A multipart form taken as it arrives, so no part of it is held whole in memory: the first part named
// `fileField` that has a file name goes into a private file in `folder` (up to `maxFileBytes`; past
// that only counted), with its MD5 and first bytes; every other part keeps its first few kB. The file
// is removed with the object unless it was kept.
class UploadForm {
public:
    UploadForm(std::filesystem::path folder, std::string fileField, std::int64_t maxFileBytes);
    ~UploadForm();
    UploadForm(const UploadForm &) = delete;
    UploadForm &operator=(const UploadForm &) = delete;

    // The library's multipart callbacks: a part begins, a piece of it arrives.
    bool beginPart(const httplib::MultipartFormData &header);
    bool receive(const char *data, std::size_t length);

    // The form has arrived whole: what follows describes it.
    void finish();

    // The value of the first part named `name` that is kept in memory; nullopt when there is none.
    std::optional<std::string> value(const std::string &name) const;
    // A part kept in memory was longer than it may be, or the form had more parts than we keep.
    bool oversized() const { return m_oversized; }

    bool hasFile() const { return m_file.has_value(); }
    std::int64_t fileSize() const;
    std::string fileMd5() const;
    std::string fileContentType() const;
    // Its first bytes, enough to tell its type.
    const std::string &fileStart() const { return m_fileStart; }
    // The file could not be written whole.
    bool writeFailed() const { return m_writeFailed; }
    // Moves the file to `path` (in the same folder); false when it could not.
    bool keepAs(const std::filesystem::path &path);

    // The parts as the request record lists them: name and size; file name, type and MD5 for files.
    nlohmann::json record() const;

private:
    struct Part {
        std::string name, filename, contentType;
        std::int64_t size = 0;
        std::string value;
        std::unique_ptr<crypto::Md5Stream> md5;
        std::string md5Hex;
        bool toFile = false;
    };

    const std::filesystem::path m_folder;
    const std::string m_fileField;
    const std::int64_t m_maxFileBytes;
    std::vector<Part> m_parts;
    std::optional<std::size_t> m_file;
    bool m_skipping = false; // the part arriving is one too many
    std::filesystem::path m_temporary;
    int m_fd = -1;
    bool m_kept = false;
    bool m_writeFailed = false;
    bool m_oversized = false;
    std::string m_fileStart;
};

} // namespace lumenframe::standin

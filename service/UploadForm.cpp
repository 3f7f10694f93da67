/*
 * Takes a multipart form piece by piece and describes it once it is in. beginPart() opens a part
 * and receive() adds to the latest one, so the two must be called in arrival order; finish() then
 * fixes the digests and closes the file. Problems are recorded in flags while the callbacks go on
 * returning true, so the whole form is read before the caller judges it. The temporary file
 * belongs to the object until keepAs() renames it.
 */
#include "UploadForm.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace lumenframe::standin {

namespace {

// The text parts of an upload (a token, an MD5) are short; these bounds are far above them.
constexpr std::size_t kMaxValueBytes = 4096;
constexpr std::size_t kMaxParts = 32;
// Enough of the file to recognise a PNG or a JPEG.
constexpr std::size_t kFileStartBytes = 16;

} // namespace

UploadForm::UploadForm(std::filesystem::path folder, std::string fileField, std::int64_t maxFileBytes)
    : m_folder(std::move(folder)), m_fileField(std::move(fileField)), m_maxFileBytes(maxFileBytes)
{
}

UploadForm::~UploadForm()
{
    if (m_fd >= 0) ::close(m_fd);
    if (!m_temporary.empty() && !m_kept) ::unlink(m_temporary.c_str());
}

bool UploadForm::beginPart(const httplib::MultipartFormData &header)
{
    // With 32 parts held, the next one is not stored and its data is dropped, which also keeps
    // receive() from adding it to part 32.
    m_skipping = m_parts.size() >= kMaxParts;
    if (m_skipping) {
        m_oversized = true;
        return true;
    }
    Part &part = m_parts.emplace_back();
    part.name = header.name;
    part.filename = header.filename;
    part.contentType = header.content_type;
    // Any part with a file name gets a digest, even one that does not go to disk.
    if (!part.filename.empty()) part.md5 = std::make_unique<crypto::Md5Stream>();
    if (m_file || part.filename.empty() || part.name != m_fileField) return true;
    // An index rather than a pointer, because m_parts may move its elements as it grows. It is set
    // before the open, so hasFile() is true even when the file could not be created.
    m_file = m_parts.size() - 1;
    part.toFile = true;
    m_temporary = m_folder / (".upload-" + crypto::randomToken(9) + ".part");
    // O_EXCL makes the open fail if the name already exists, so no other file is overwritten.
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_temporary.clear();
        m_writeFailed = true;
    }
    return true;
}

bool UploadForm::receive(const char *data, std::size_t length)
{
    if (m_skipping || m_parts.empty()) return true;
    Part &part = m_parts.back();
    // The size before this piece decides how much of it still fits on disk, while part.size goes
    // on counting everything.
    const std::int64_t before = part.size;
    part.size += static_cast<std::int64_t>(length);
    if (part.md5) part.md5->update(data, length);
    if (!part.toFile) {
        // Read on, keep nothing more: the route refuses the form once it is in.
        if (part.value.size() + length > kMaxValueBytes)
            m_oversized = true;
        else
            part.value.append(data, length);
        return true;
    }
    if (m_fileStart.size() < kFileStartBytes)
        m_fileStart.append(data, std::min(length, kFileStartBytes - m_fileStart.size()));
    // Past the limit the file is refused: it is only counted from there on.
    if (m_writeFailed || before >= m_maxFileBytes) return true;
    // With a limit of 100 and 90 bytes received, a piece of 20 has its first 10 written and the
    // size becomes 110. A fileSize() above the limit is what shows that the file was cut short.
    const std::size_t keep =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), m_maxFileBytes - before));
    for (std::size_t written = 0; written < keep;) {
        const ssize_t n = ::write(m_fd, data + written, keep - written);
        if (n <= 0) {
            m_writeFailed = true;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void UploadForm::finish()
{
    // A digest is taken once per part; the empty check leaves it alone if finish() is called
    // again.
    for (Part &part : m_parts)
        if (part.md5 && part.md5Hex.empty()) part.md5Hex = part.md5->hexDigest();
    // A write error may surface only at close, so it counts as a failed write. Setting m_fd to -1
    // keeps the destructor from closing it again.
    if (m_fd >= 0 && ::close(m_fd) != 0) m_writeFailed = true;
    m_fd = -1;
}

std::optional<std::string> UploadForm::value(const std::string &name) const
{
    for (const Part &part : m_parts)
        if (part.name == name && !part.toFile) return part.value;
    return std::nullopt;
}

std::int64_t UploadForm::fileSize() const { return m_file ? m_parts[*m_file].size : 0; }

std::string UploadForm::fileMd5() const { return m_file ? m_parts[*m_file].md5Hex : std::string(); }

std::string UploadForm::fileContentType() const { return m_file ? m_parts[*m_file].contentType : std::string(); }

bool UploadForm::keepAs(const std::filesystem::path &path)
{
    if (!m_file || m_writeFailed || m_temporary.empty() || m_kept) return false;
    // If the rename fails, m_kept stays false and the destructor still removes the temporary file.
    m_kept = std::rename(m_temporary.c_str(), path.c_str()) == 0;
    return m_kept;
}

nlohmann::json UploadForm::record() const
{
    // By name, as the library lists the parts of a form it read itself.
    std::vector<const Part *> parts;
    for (const Part &part : m_parts)
        parts.push_back(&part);
    // The stable sort leaves parts of the same name in arrival order.
    std::stable_sort(parts.begin(), parts.end(), [](const Part *a, const Part *b) { return a->name < b->name; });
    nlohmann::json list = nlohmann::json::array();
    for (const Part *part : parts) {
        nlohmann::json item = {{"name", part->name}, {"size", part->size}};
        if (!part->filename.empty()) {
            item["filename"] = part->filename;
            item["contentType"] = part->contentType;
            item["md5"] = part->md5Hex;
        } else if (part->name == "md5") {
            item["value"] = part->value; // a fingerprint, not a secret
        }
        list.push_back(item);
    }
    return list;
}

} // namespace lumenframe::standin

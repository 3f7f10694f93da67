#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Everything the stand-in keeps: accounts (accounts.json, written by people) and the service's own
// records (state.json, written by the server after every change). Secrets handed out (codes, tokens,
// upload secrets) are kept only as SHA-256 digests, so the files never hold a usable credential.
// Upload tokens live in memory only (UploadTokens).
namespace lumenframe::standin {

double nowSeconds();

struct Account {
    std::string sub;
    std::string email;
    std::string name;
    std::string picture;
    std::string plan;
    std::optional<bool> lifetime;
    std::string passwordHash; // "pbkdf2-sha256$..."; a plain "password" in the file is hashed on load

    bool mayUploadRecordings() const { return plan == "pro" || lifetime.value_or(false); }
    nlohmann::json userInfo() const;
};

struct AuthorizationCode {
    std::string clientId, redirectUri, challenge, sub, scope, grantId;
    double expiresAt = 0;
    bool used = false;
};

// One sign-in: every access and refresh token descends from it, so revoking it ends them all.
struct Grant {
    std::string sub, clientId, scope;
    double createdAt = 0;
    bool revoked = false;
};

struct AccessToken {
    std::string grantId;
    double expiresAt = 0;
    bool revoked = false;
};

struct RefreshToken {
    std::string grantId;
    bool spent = false;
};

struct UploadToken {
    std::string md5, sub;
    double validAfter = 0, expiresAt = 0;
};

struct Image {
    std::string owner, contentType, extension, md5;
    std::int64_t size = 0;
    double createdAt = 0;
};

struct Video {
    std::string owner, uploadSecretHash, state; // state: "started", "uploaded", "finished"
    std::int64_t size = 0, width = 0, height = 0;
    double duration = 0, createdAt = 0;
};

struct State {
    std::map<std::string, AuthorizationCode> codes;       // by SHA-256 hex of the code
    std::map<std::string, Grant> grants;                  // by grant id
    std::map<std::string, AccessToken> accessTokens;      // by SHA-256 hex
    std::map<std::string, RefreshToken> refreshTokens;    // by SHA-256 hex
    std::map<std::string, Image> images;                  // by id
    std::map<std::string, Video> videos;                  // by id
};

class Store {
public:
    // Reads accounts.json and state.json from `dataDir` (both optional) and creates the upload
    // folders. Throws std::runtime_error with a readable text when a file exists but is unusable.
    explicit Store(std::filesystem::path dataDir);

    std::filesystem::path dataDir() const { return m_dataDir; }
    std::filesystem::path imagesDir() const { return m_dataDir / "uploads" / "images"; }
    std::filesystem::path videosDir() const { return m_dataDir / "uploads" / "videos"; }
    std::filesystem::path releaseFile() const { return m_dataDir / "release.json"; }

    // Callers hold `mutex` while they read or change `state` or `accounts`, and call the save
    // functions before they let go of it.
    std::mutex mutex;
    State state;
    std::vector<Account> accounts;

    void saveState();
    void saveAccounts();

    Account *accountBySub(const std::string &sub);
    Account *accountByEmail(const std::string &email);

    // The access token's grant and account when it is known, unexpired and unrevoked.
    struct Bearer {
        std::string grantId;
        Account *account = nullptr;
        std::string scope;
    };
    std::optional<Bearer> bearer(const std::string &accessToken);

    // Records the image stored as imagesDir()/ID.EXTENSION. An anonymous one may push out the oldest
    // anonymous images, records and files, so that at most `maxAnonymous` are kept.
    void addImage(const std::string &id, const Image &image, std::size_t maxAnonymous);

    void revokeGrant(const std::string &grantId);
    // Drops records nobody can use any more, so the state file does not grow without end.
    void prune();

private:
    void loadAccounts();
    void loadState();

    std::filesystem::path m_dataDir;
};

// Writes `bytes` to `path` (mode 0600) through a temporary file and a rename, so a crash never
// leaves half a file. `syncToDisk` also survives a power cut; uploaded files skip it, as it costs
// more than the upload.
void writeFileAtomically(const std::filesystem::path &path, const std::string &bytes, bool syncToDisk = true);
// Creates the folder and its missing parents with mode 0700; folders that exist are left as they are.
void createPrivateDirectories(const std::filesystem::path &path);
std::optional<std::string> readFile(const std::filesystem::path &path);

} // namespace lumenframe::standin

/*
 * Loads accounts and service records from two JSON files, works on them in memory and writes a
 * file back whole on each save. The constructor makes the upload folders before it reads accounts
 * and then state. A bearer token is resolved along a chain, from its digest to the token record,
 * the grant and the account, and a break at any link refuses it. The Store methods take no lock
 * themselves, so one caller's lock has to span the lookup, the change and the save.
 */
#include "Store.h"

#include "Crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumenframe::standin {

using nlohmann::json;

double nowSeconds()
{
    using namespace std::chrono;
    // Wall-clock time, because these values are saved in state.json and compared again after a
    // restart; a steady clock's readings would not carry over.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

json Account::userInfo() const
{
    // saveAccounts() builds its records from this too, so a field left out here is also lost from
    // accounts.json. An unset `lifetime` is omitted, which keeps it distinct from false.
    json info = {{"sub", sub}};
    if (!email.empty()) info["email"] = email;
    if (!name.empty()) info["name"] = name;
    if (!picture.empty()) info["picture"] = picture;
    if (!plan.empty()) info["plan"] = plan;
    if (lifetime) info["lifetime"] = *lifetime;
    return info;
}

// Members absent from the JSON take their default values, so a file lacking a newer field still
// loads. A member of the wrong type throws, and loadState() turns that into its own error.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(AuthorizationCode, clientId, redirectUri, challenge, sub, scope,
                                                grantId, expiresAt, used)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Grant, sub, clientId, scope, createdAt, revoked)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(AccessToken, grantId, expiresAt, revoked)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RefreshToken, grantId, spent)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Image, owner, contentType, extension, md5, size, createdAt)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Video, owner, uploadSecretHash, state, size, width, height, duration,
                                                createdAt)
// The "pending" and "uploadTokens" members of files written by earlier versions are ignored: sign-in
// pages and upload tokens live in memory.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(State, codes, grants, accessTokens, refreshTokens, images, videos)

std::optional<std::string> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFileAtomically(const std::filesystem::path &path, const std::string &bytes, bool syncToDisk)
{
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the old file in one step.
    const std::filesystem::path temp = path.string() + ".tmp";
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, rather than writing
    // to wherever it points.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + temp.string());
    // Also when an earlier temporary file was left with other permissions.
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    // write() may accept fewer bytes than asked: if 4096 of 10000 go through, the next round
    // continues at offset 4096.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + temp.string());
        }
        written += static_cast<std::size_t>(n);
    }
    // Must come before the rename, or the new name could reach the disk ahead of its contents.
    if (syncToDisk) ::fsync(fd);
    ::close(fd);
    std::filesystem::rename(temp, path);
}

void createPrivateDirectories(const std::filesystem::path &path)
{
    std::filesystem::path partial;
    for (const auto &part : path) {
        // For "data/uploads/images" this tries "data", then "data/uploads", then the whole path,
        // since mkdir() creates one level at a time.
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // The umask may have taken more away than 077; never less.
            ::chmod(partial.c_str(), 0700);
            continue;
        }
        if (errno != EEXIST) throw std::runtime_error("cannot create " + partial.string());
    }
    // EEXIST is also what mkdir() reports for an ordinary file, so the final path is checked to be
    // a folder.
    if (!std::filesystem::is_directory(path)) throw std::runtime_error(path.string() + " is not a folder");
}

Store::Store(std::filesystem::path dataDir) : m_dataDir(std::move(dataDir))
{
    createPrivateDirectories(imagesDir());
    createPrivateDirectories(videosDir());
    loadAccounts();
    loadState();
}

void Store::loadAccounts()
{
    const auto path = m_dataDir / "accounts.json";
    const auto text = readFile(path);
    if (!text) return;
    // With exceptions turned off, a syntax error yields a discarded value, which is not an object
    // and so fails the next check.
    json doc = json::parse(*text, nullptr, false);
    if (!doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_array())
        throw std::runtime_error(path.string() + ": expected an object with an \"accounts\" array");
    bool rewrite = false;
    for (const json &item : doc["accounts"]) {
        if (!item.is_object()) throw std::runtime_error(path.string() + ": every account must be an object");
        auto text = [&](const char *key) {
            auto it = item.find(key);
            return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        Account account;
        account.email = text("email");
        account.sub = text("sub");
        account.name = text("name");
        account.picture = text("picture");
        account.plan = text("plan");
        if (auto it = item.find("lifetime"); it != item.end() && it->is_boolean()) account.lifetime = it->get<bool>();
        account.passwordHash = text("password_hash");
        if (account.passwordHash.empty() && !text("password").empty()) {
            // A hand-written file may carry a plain password; it is replaced by its hash at once.
            account.passwordHash = crypto::hashPassword(text("password"));
            rewrite = true;
        }
        if (account.email.empty() || account.passwordHash.empty())
            throw std::runtime_error(path.string() + ": every account needs an \"email\" and a password");
        if (account.sub.empty()) {
            // Derived from the e-mail as written, so the same address gives the same id. The
            // rewrite stores it, and a later change of e-mail then leaves it alone.
            account.sub = "acct-" + crypto::sha256Hex(account.email).substr(0, 16);
            rewrite = true;
        }
        accounts.push_back(std::move(account));
    }
    // Done only after the whole list has passed, so a bad account throws before the file is
    // touched. Members that Account has no field for are not written back.
    if (rewrite) saveAccounts();
}

void Store::saveAccounts()
{
    json list = json::array();
    for (const Account &account : accounts) {
        json item = account.userInfo();
        item["password_hash"] = account.passwordHash;
        list.push_back(std::move(item));
    }
    writeFileAtomically(m_dataDir / "accounts.json", json{{"accounts", list}}.dump(2) + "\n");
}

void Store::loadState()
{
    const auto path = m_dataDir / "state.json";
    const auto text = readFile(path);
    if (!text) return;
    json doc = json::parse(*text, nullptr, false);
    if (!doc.is_object()) throw std::runtime_error(path.string() + " is not a JSON object");
    try {
        state = doc.get<State>();
    } catch (const json::exception &error) {
        throw std::runtime_error(path.string() + " is unreadable: " + error.what());
    }
}

// Pruning erases map entries, so a caller must not use references or iterators to records that may
// have been dropped once this returns.
void Store::saveState()
{
    prune();
    writeFileAtomically(m_dataDir / "state.json", json(state).dump() + "\n");
}

Account *Store::accountBySub(const std::string &sub)
{
    for (Account &account : accounts)
        if (account.sub == sub) return &account;
    return nullptr;
}

Account *Store::accountByEmail(const std::string &email)
{
    auto lower = [](std::string s) {
        // The cast matters: std::tolower() is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(email);
    for (Account &account : accounts)
        if (lower(account.email) == wanted) return &account;
    return nullptr;
}

std::optional<Store::Bearer> Store::bearer(const std::string &accessToken)
{
    if (accessToken.empty()) return std::nullopt;
    auto it = state.accessTokens.find(crypto::sha256Hex(accessToken));
    // A token is already refused at the exact second it expires.
    if (it == state.accessTokens.end() || it->second.revoked || it->second.expiresAt <= nowSeconds())
        return std::nullopt;
    auto grant = state.grants.find(it->second.grantId);
    if (grant == state.grants.end() || grant->second.revoked) return std::nullopt;
    Account *account = accountBySub(grant->second.sub);
    if (!account) return std::nullopt;
    // The account pointer leads into the `accounts` vector, so it is good only until that vector
    // changes.
    return Bearer{it->second.grantId, account, grant->second.scope};
}

void Store::addImage(const std::string &id, const Image &image, std::size_t maxAnonymous)
{
    state.images[id] = image;
    if (!image.owner.empty()) return;
    // Holds copies of the keys, so erasing from the map below does not disturb the list. Pairs
    // sort by creation time, then by id when times are equal.
    std::vector<std::pair<double, std::string>> anonymous;
    for (const auto &[key, kept] : state.images)
        if (kept.owner.empty()) anonymous.emplace_back(kept.createdAt, key);
    if (anonymous.size() <= maxAnonymous) return;
    std::sort(anonymous.begin(), anonymous.end());
    // With five anonymous images and a limit of three, i runs over 0 and 1, the two oldest. A
    // limit of zero removes even the image just added.
    for (std::size_t i = 0; i + maxAnonymous < anonymous.size(); ++i) {
        const auto it = state.images.find(anonymous[i].second);
        // A file that is already gone or cannot be deleted does not stop its record from being
        // dropped.
        std::error_code ignored;
        std::filesystem::remove(imagesDir() / (it->first + "." + it->second.extension), ignored);
        state.images.erase(it);
    }
}

// Marks records instead of erasing them, and an unknown id without tokens changes nothing. The
// change reaches the disk only when the caller saves the state.
void Store::revokeGrant(const std::string &grantId)
{
    if (auto it = state.grants.find(grantId); it != state.grants.end()) it->second.revoked = true;
    for (auto &[hash, token] : state.accessTokens)
        if (token.grantId == grantId) token.revoked = true;
    for (auto &[hash, token] : state.refreshTokens)
        if (token.grantId == grantId) token.spent = true;
}

void Store::prune()
{
    // Spent codes and refresh tokens are kept for a day, so a late replay is still recognised as one
    // (and a replayed code still revokes what it issued); anything unknown is refused anyway.
    const double now = nowSeconds();
    const double day = 86400;
    // A code that expires at 1000 is kept until the clock passes 87400.
    std::erase_if(state.codes, [&](const auto &e) { return e.second.expiresAt + day < now; });
    std::erase_if(state.accessTokens,
                  [&](const auto &e) { return e.second.expiresAt + day < now || e.second.revoked; });
    std::erase_if(state.grants, [&](const auto &e) { return e.second.revoked && e.second.createdAt + day < now; });
    // Has to follow the erasure of grants, so that tokens of a grant dropped just now go in the
    // same pass. Spent tokens have no clock of their own and last as long as their grant's record.
    std::erase_if(state.refreshTokens, [&](const auto &e) { return !state.grants.contains(e.second.grantId); });
}

} // namespace lumenframe::standin

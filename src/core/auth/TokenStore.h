#pragma once

// Where the signed-in session is kept between runs: one keychain item whose data is the session as
// JSON, or memory only (self-test, previews).

#include "auth/Account.h"
#include "auth/OAuth.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace lumenframe {

struct StoredSession {
    TokenSet tokens;
    std::optional<Account> account;

    friend bool operator==(const StoredSession &, const StoredSession &) = default;

    // Compact JSON: {"tokens":{"accessToken","refreshToken"?,"expiresAt","scope"?},"account"?:{...}};
    // "expiresAt" is seconds since 1970. Members that are absent are left out.
    QByteArray toJson() const;
    // Any member order; unknown members ignored; null reads as missing. None when unreadable.
    static std::optional<StoredSession> fromJson(const QByteArray &data);
};

// A keychain call that failed (status carries the keychain's result code), or an item whose data is
// not a readable session.
class KeychainError : public std::exception {
public:
    enum class Kind { status, corrupt };

    static KeychainError status(int32_t code);
    static KeychainError corrupt();

    Kind kind() const { return m_kind; }
    int32_t code() const { return m_code; }
    // Shown when a sign-in could not be saved.
    QString description() const;
    const char *what() const noexcept override;

    friend bool operator==(const KeychainError &a, const KeychainError &b)
    {
        return a.m_kind == b.m_kind && a.m_code == b.m_code;
    }

private:
    KeychainError(Kind kind, int32_t code);
    Kind m_kind;
    int32_t m_code;
    QByteArray m_what;
};

// Every operation is awaited: a keyring may take as long as the user takes to answer its prompt, and
// the caller's thread goes on with other work meanwhile. The store must outlive the operations it
// started.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    // The stored session, or none when nothing is stored.
    virtual QCoro::Task<std::optional<StoredSession>> load() = 0;
    // Replaces any earlier session.
    virtual QCoro::Task<> save(StoredSession session) = 0;
    // Removing what is not there is no error.
    virtual QCoro::Task<> clear() = 0;
};

// What a keychain read found: the item's data when status is success.
struct KeychainItem {
    int32_t status = 0;
    QByteArray data;
};

// The generic-password items of the user's keychain, addressed by service and account. The results
// are the keychain's status codes: 0 for success, itemNotFound when no item matches, another
// negative code for any other failure. Calls are awaited and never block the calling thread. The
// platform layer provides it.
class Keychain {
public:
    static constexpr int32_t success = 0;
    static constexpr int32_t itemNotFound = -25300;
    // The item is in a keyring that is locked, and stayed so (its unlock prompt was dismissed).
    static constexpr int32_t interactionNotAllowed = -25308;

    virtual ~Keychain() = default;
    virtual QCoro::Task<KeychainItem> copyData(QString service, QString account) = 0;
    // Changes the data of the existing item only.
    virtual QCoro::Task<int32_t> update(QString service, QString account, QByteArray data) = 0;
    // Creates the item, readable only by this user on this device.
    virtual QCoro::Task<int32_t> add(QString service, QString account, QByteArray data, QString label) = 0;
    virtual QCoro::Task<int32_t> remove(QString service, QString account) = 0;
};

// The session in one keychain item. Writes are not atomic (update, then add when there was no item):
// the session serialises them.
class KeychainTokenStore : public TokenStore {
public:
    static constexpr auto label = "Lumenframe · Cairnpost sign-in";

    KeychainTokenStore(QString service, QString account, std::shared_ptr<Keychain> keychain);

    QCoro::Task<std::optional<StoredSession>> load() override;
    QCoro::Task<> save(StoredSession session) override;
    QCoro::Task<> clear() override;

private:
    QString m_service;
    QString m_account;
    std::shared_ptr<Keychain> m_keychain;
};

class InMemoryTokenStore : public TokenStore {
public:
    explicit InMemoryTokenStore(std::optional<StoredSession> session = std::nullopt);

    QCoro::Task<std::optional<StoredSession>> load() override;
    QCoro::Task<> save(StoredSession session) override;
    QCoro::Task<> clear() override;
    int saveCount() const;
    // What load() would give, at once.
    std::optional<StoredSession> session() const;

private:
    mutable std::mutex m_lock;
    std::optional<StoredSession> m_session;
    int m_saveCount = 0;
};

} // namespace lumenframe

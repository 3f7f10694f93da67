#pragma once

// Where the signed-in session is kept between runs: one keychain item whose data is the session as
// JSON, or memory only (self-test, previews).

#include "auth/Account.h"
#include "auth/OAuth.h"

#include <QByteArray>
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

class TokenStore {
public:
    virtual ~TokenStore() = default;
    // The stored session, or none when nothing is stored.
    virtual std::optional<StoredSession> load() = 0;
    // Replaces any earlier session.
    virtual void save(const StoredSession &session) = 0;
    // Removing what is not there is no error.
    virtual void clear() = 0;
};

// The generic-password items of the user's keychain, addressed by service and account. The results
// are the keychain's status codes: 0 for success, itemNotFound when no item matches, another
// negative code for any other failure. The platform layer provides it.
class Keychain {
public:
    static constexpr int32_t success = 0;
    static constexpr int32_t itemNotFound = -25300;

    virtual ~Keychain() = default;
    virtual int32_t copyData(const QString &service, const QString &account, QByteArray &data) = 0;
    // Changes the data of the existing item only.
    virtual int32_t update(const QString &service, const QString &account, const QByteArray &data) = 0;
    // Creates the item, readable only by this user on this device.
    virtual int32_t add(const QString &service, const QString &account, const QByteArray &data,
                        const QString &label) = 0;
    virtual int32_t remove(const QString &service, const QString &account) = 0;
};

// The session in one keychain item. Writes are not atomic (update, then add when there was no item):
// the session serialises them.
class KeychainTokenStore : public TokenStore {
public:
    static constexpr auto label = "Lumenframe · Cairnpost sign-in";

    KeychainTokenStore(QString service, QString account, std::shared_ptr<Keychain> keychain);

    std::optional<StoredSession> load() override;
    void save(const StoredSession &session) override;
    void clear() override;

private:
    QString m_service;
    QString m_account;
    std::shared_ptr<Keychain> m_keychain;
};

class InMemoryTokenStore : public TokenStore {
public:
    explicit InMemoryTokenStore(std::optional<StoredSession> session = std::nullopt);

    std::optional<StoredSession> load() override;
    void save(const StoredSession &session) override;
    void clear() override;
    int saveCount() const;

private:
    mutable std::mutex m_lock;
    std::optional<StoredSession> m_session;
    int m_saveCount = 0;
};

} // namespace lumenframe

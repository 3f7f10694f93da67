/*
 * Turns the signed-in session into JSON and back, and keeps it either in one keychain item or in
 * memory. A save passes through toJson() into the keychain, and a load comes back through
 * fromJson(), which yields a whole session or none. Keychain failures and unreadable data leave as
 * KeychainError, while a missing item is an ordinary outcome for load() and clear(). The in-memory
 * store skips the JSON and guards its session and save count with one mutex.
 */
#include "auth/TokenStore.h"

#include "upload/ServiceJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace lumenframe {

// MARK: StoredSession

QByteArray StoredSession::toJson() const
{
    QJsonObject tokenObject{{QStringLiteral("accessToken"), tokens.accessToken},
                            {QStringLiteral("expiresAt"), tokens.expiresAt}};
    if (tokens.refreshToken) tokenObject.insert(QStringLiteral("refreshToken"), *tokens.refreshToken);
    if (tokens.scope) tokenObject.insert(QStringLiteral("scope"), *tokens.scope);
    QJsonObject root{{QStringLiteral("tokens"), tokenObject}};
    if (account) root.insert(QStringLiteral("account"), account->toJson());
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<StoredSession> StoredSession::fromJson(const QByteArray &data)
{
    const std::optional<QJsonObject> document = ServiceJson::object(data);
    if (!document) return std::nullopt;
    const QJsonObject &root = *document;

    const QJsonValue tokensValue = root.value(QLatin1String("tokens"));
    if (!tokensValue.isObject()) return std::nullopt;
    const QJsonObject t = tokensValue.toObject();
    StoredSession session;
    const QJsonValue access = t.value(QLatin1String("accessToken"));
    const QJsonValue expires = t.value(QLatin1String("expiresAt"));
    // Both members are required, and the expiry must be a JSON number: 1700000000 passes, the same
    // digits in quotes make the session unreadable.
    if (!access.isString() || !expires.isDouble()) return std::nullopt;
    session.tokens.accessToken = access.toString();
    session.tokens.expiresAt = expires.toDouble();
    ServiceJson::Reader read(t);
    session.tokens.refreshToken = read.string("refreshToken");
    session.tokens.scope = read.string("scope");
    if (!read.ok()) return std::nullopt;

    const QJsonValue accountValue = root.value(QLatin1String("account"));
    // A missing or null account leaves the field empty; any other value must parse, so "account":
    // 5 refuses the whole session although its tokens were readable.
    if (!accountValue.isUndefined() && !accountValue.isNull()) {
        if (!accountValue.isObject()) return std::nullopt;
        session.account = Account::fromJson(accountValue.toObject());
        if (!session.account) return std::nullopt;
    }
    return session;
}

// MARK: KeychainError

KeychainError::KeychainError(Kind kind, int32_t code) : m_kind(kind), m_code(code) { m_what = description().toUtf8(); }

// The text was encoded in the constructor and is held by the error, so the pointer stays valid as
// long as the error does.
const char *KeychainError::what() const noexcept { return m_what.constData(); }

KeychainError KeychainError::status(int32_t code) { return KeychainError(Kind::status, code); }

// The code is 0 here, the same number as Keychain::success, so callers must look at kind() first.
KeychainError KeychainError::corrupt() { return KeychainError(Kind::corrupt, 0); }

QString KeychainError::description() const
{
    if (m_kind == Kind::corrupt) return QStringLiteral("The saved Cairnpost sign-in couldn't be read");
    // Every keyring failure leaves the user without an unlocked keyring that took the session: no
    // Secret Service, no login keyring (its creation prompt dismissed), or a locked one. The status
    // number would tell a user nothing.
    return QStringLiteral("Your Cairnpost sign-in wasn't kept: no unlocked keyring. Unlock or create your login "
                          "keyring, then sign in again");
}

// MARK: KeychainTokenStore

KeychainTokenStore::KeychainTokenStore(QString service, QString account, std::shared_ptr<Keychain> keychain)
    : m_service(std::move(service)), m_account(std::move(account)), m_keychain(std::move(keychain))
{
}

QCoro::Task<std::optional<StoredSession>> KeychainTokenStore::load()
{
    const KeychainItem item = co_await m_keychain->copyData(m_service, m_account);
    if (item.status == Keychain::itemNotFound) co_return std::nullopt;
    if (item.status != Keychain::success) throw KeychainError::status(item.status);
    // Unreadable data stays where it is: the user may still recover it, and the next save replaces it.
    std::optional<StoredSession> session = StoredSession::fromJson(item.data);
    if (!session) throw KeychainError::corrupt();
    co_return session;
}

QCoro::Task<> KeychainTokenStore::save(StoredSession session)
{
    const QByteArray data = session.toJson();
    int32_t status = co_await m_keychain->update(m_service, m_account, data);
    // update() changes an existing item only, so a first save takes two calls: update() gives
    // itemNotFound, then add() creates the item. The check below sees the status of whichever ran
    // last.
    if (status == Keychain::itemNotFound)
        status = co_await m_keychain->add(m_service, m_account, data, QString::fromUtf8(label));
    if (status != Keychain::success) throw KeychainError::status(status);
}

QCoro::Task<> KeychainTokenStore::clear()
{
    const int32_t status = co_await m_keychain->remove(m_service, m_account);
    if (status != Keychain::success && status != Keychain::itemNotFound) throw KeychainError::status(status);
}

// MARK: InMemoryTokenStore

InMemoryTokenStore::InMemoryTokenStore(std::optional<StoredSession> session) : m_session(std::move(session)) {}

// session() takes the lock itself; holding m_lock here as well would deadlock, since std::mutex is
// not recursive.
QCoro::Task<std::optional<StoredSession>> InMemoryTokenStore::load() { co_return session(); }

QCoro::Task<> InMemoryTokenStore::save(StoredSession session)
{
    std::lock_guard guard(m_lock);
    m_session = std::move(session);
    ++m_saveCount;
    co_return;
}

QCoro::Task<> InMemoryTokenStore::clear()
{
    std::lock_guard guard(m_lock);
    // The save count is left alone, so it counts saves over the store's whole life.
    m_session.reset();
    co_return;
}

std::optional<StoredSession> InMemoryTokenStore::session() const
{
    // The copy is made before the guard is released, so a concurrent save() cannot change it
    // midway.
    std::lock_guard guard(m_lock);
    return m_session;
}

int InMemoryTokenStore::saveCount() const
{
    std::lock_guard guard(m_lock);
    return m_saveCount;
}

} // namespace lumenframe

#pragma once

// The user's keychain on Linux: the Secret Service (gnome-keyring, KWallet's bridge, ...) through
// libsecret. Items are generic passwords keyed by the attributes "service" and "account", stored in
// the default (login) collection. Every call is libsecret's asynchronous one: the keyring may hold an
// answer for as long as its unlock or "choose a password" prompt stays up, and the calling thread
// (the interface's) keeps running meanwhile. Calls are made and answered on the thread that makes
// them. There is no file fallback: when no Secret Service answers, every call fails with
// notAvailable.

#include "auth/TokenStore.h"

#include <cstdint>
#include <memory>

namespace lumenframe {

class SecretServiceKeychain : public Keychain {
public:
    // The keychain result codes a Secret Service failure is reported as.
    static constexpr int32_t notAvailable = -25291;     // no Secret Service, or no default collection
    static constexpr int32_t userCanceled = -128;       // an unlock prompt was dismissed
    static constexpr int32_t internalComponent = -2070; // anything else

    QCoro::Task<KeychainItem> copyData(QString service, QString account) override;
    QCoro::Task<int32_t> update(QString service, QString account, QByteArray data) override;
    QCoro::Task<int32_t> add(QString service, QString account, QByteArray data, QString label) override;
    QCoro::Task<int32_t> remove(QString service, QString account) override;

private:
    // Whether the item is there but locked.
    QCoro::Task<bool> isLocked(QString service, QString account);
};

// The session store the application uses: the keychain item (service "cairnpost.lumenframe.oauth",
// account "Cairnpost"), or memory only when LUMENFRAME_SELFTEST_KEYCHAIN is "0".
std::shared_ptr<TokenStore> makeSessionTokenStore();

} // namespace lumenframe

#pragma once

// The user's keychain on Linux: the Secret Service (gnome-keyring, KWallet's bridge, ...) through
// libsecret. Items are generic passwords keyed by the attributes "service" and "account", stored in
// the default (login) collection. Calls are synchronous, so a write and the change it records never
// interleave with other work on the calling thread. There is no file fallback: when no Secret Service
// answers, every call fails with notAvailable.

#include "auth/TokenStore.h"

#include <cstdint>
#include <memory>

namespace lumenframe {

class SecretServiceKeychain : public Keychain {
public:
    // The keychain result codes a Secret Service failure is reported as.
    static constexpr int32_t notAvailable = -25291;          // no Secret Service, or no default collection
    static constexpr int32_t interactionNotAllowed = -25308; // the collection is locked
    static constexpr int32_t userCanceled = -128;            // an unlock prompt was dismissed
    static constexpr int32_t internalComponent = -2070;      // anything else

    int32_t copyData(const QString &service, const QString &account, QByteArray &data) override;
    // copyData without a read started ahead (prefetchSessionTokenStore); any thread.
    static int32_t read(const QString &service, const QString &account, QByteArray &data);
    int32_t update(const QString &service, const QString &account, const QByteArray &data) override;
    int32_t add(const QString &service, const QString &account, const QByteArray &data, const QString &label) override;
    int32_t remove(const QString &service, const QString &account) override;
};

// The session store the application uses: the keychain item (service "cairnpost.lumenframe.oauth",
// account "Cairnpost"), or memory only when LUMENFRAME_SELFTEST_KEYCHAIN is "0".
std::shared_ptr<TokenStore> makeSessionTokenStore();

// Starts reading that item on a thread of its own, so that the store's first load finds it read: the
// first read opens a session with the Secret Service, which takes longer than the rest of a launch
// before the tray icon shows. The answer serves the first read of the item in this process; any
// other keychain call drops it first. Nothing for the in-memory store.
void prefetchSessionTokenStore();

} // namespace lumenframe

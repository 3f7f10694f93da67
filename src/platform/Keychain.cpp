// libsecret's headers come first: GLib uses "signals" as a member name, which Qt defines as a macro.
#include <libsecret/secret.h>

#include "Keychain.h"

#include <QtGlobal>

#include <functional>
#include <future>
#include <mutex>
#include <optional>

namespace lumenframe {

namespace {

const SecretSchema *genericPassword()
{
    // Items are matched by their attributes alone, like the keychain's base query, so an item written
    // by another tool with the same service and account is the same item.
    static const SecretSchema schema = {"org.lumenframe.GenericPassword",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Takes ownership of the error.
int32_t statusOf(GError *error)
{
    int32_t status = SecretServiceKeychain::internalComponent;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED)
            status = SecretServiceKeychain::interactionNotAllowed;
        else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT)
            status = SecretServiceKeychain::notAvailable;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        status = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? SecretServiceKeychain::userCanceled
                                                                          : SecretServiceKeychain::notAvailable;
    }
    g_error_free(error);
    return status;
}

struct Attributes {
    QByteArray service, account;
    Attributes(const QString &s, const QString &a) : service(s.toUtf8()), account(a.toUtf8()) {}
};

const QString sessionService = QStringLiteral("cairnpost.lumenframe.oauth");
const QString sessionAccount = QStringLiteral("Cairnpost");

struct ItemData {
    int32_t status = SecretServiceKeychain::internalComponent;
    QByteArray data;
};

// One read of an item started ahead of its first use. Taking it waits for it; it serves one copyData of
// its item, and any other call drops it first, so no answer older than a write is handed out and the
// Secret Service is never called from two threads at once.
class Prefetch {
public:
    void start(const QString &service, const QString &account, std::function<ItemData()> read)
    {
        const std::lock_guard lock(m_mutex);
        if (m_result.valid()) return;
        m_service = service;
        m_account = account;
        m_result = std::async(std::launch::async, std::move(read));
    }

    // The read's answer when it was for this item; none when there was no read or it was for another.
    std::optional<ItemData> take(const QString &service = {}, const QString &account = {})
    {
        const std::lock_guard lock(m_mutex);
        if (!m_result.valid()) return std::nullopt;
        ItemData answer = m_result.get();
        if (service != m_service || account != m_account) return std::nullopt;
        return answer;
    }

private:
    std::mutex m_mutex;
    QString m_service, m_account;
    std::future<ItemData> m_result;
};

Prefetch &prefetched()
{
    static Prefetch prefetch;
    return prefetch;
}

} // namespace

int32_t SecretServiceKeychain::copyData(const QString &service, const QString &account, QByteArray &data)
{
    if (std::optional<ItemData> ready = prefetched().take(service, account)) {
        if (ready->status == success) data = ready->data;
        return ready->status;
    }
    return read(service, account, data);
}

int32_t SecretServiceKeychain::read(const QString &service, const QString &account, QByteArray &data)
{
    const Attributes a(service, account);
    GError *error = nullptr;
    SecretValue *value =
        secret_password_lookup_binary_sync(genericPassword(), nullptr, &error, "service", a.service.constData(),
                                           "account", a.account.constData(), nullptr);
    if (error) return statusOf(error);
    if (!value) return itemNotFound;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    data = QByteArray(bytes, qsizetype(length));
    secret_value_unref(value);
    return success;
}

int32_t SecretServiceKeychain::update(const QString &service, const QString &account, const QByteArray &data)
{
    prefetched().take();
    const Attributes a(service, account);
    GError *error = nullptr;
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) return statusOf(error);
    GHashTable *attributes = secret_attributes_build(genericPassword(), "service", a.service.constData(), "account",
                                                     a.account.constData(), nullptr);
    GList *items =
        secret_service_search_sync(secretService, genericPassword(), attributes, SECRET_SEARCH_UNLOCK, nullptr, &error);
    g_hash_table_unref(attributes);
    int32_t status = success;
    if (error) {
        status = statusOf(error);
    } else if (!items) {
        status = itemNotFound;
    } else {
        // Only the data changes: the label and the collection stay as the item was created.
        SecretValue *value = secret_value_new(data.constData(), data.size(), "text/plain");
        if (!secret_item_set_secret_sync(SECRET_ITEM(items->data), value, nullptr, &error))
            status = error ? statusOf(error) : internalComponent;
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(secretService);
    return status;
}

int32_t SecretServiceKeychain::add(const QString &service, const QString &account, const QByteArray &data,
                                   const QString &label)
{
    prefetched().take();
    const Attributes a(service, account);
    SecretValue *value = secret_value_new(data.constData(), data.size(), "text/plain");
    GError *error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        genericPassword(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), value, nullptr, &error, "service",
        a.service.constData(), "account", a.account.constData(), nullptr);
    secret_value_unref(value);
    if (error) return statusOf(error);
    return stored ? success : internalComponent;
}

int32_t SecretServiceKeychain::remove(const QString &service, const QString &account)
{
    prefetched().take();
    const Attributes a(service, account);
    GError *error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(genericPassword(), nullptr, &error, "service", a.service.constData(), "account",
                                   a.account.constData(), nullptr);
    if (error) return statusOf(error);
    return removed ? success : itemNotFound;
}

std::shared_ptr<TokenStore> makeSessionTokenStore()
{
    if (qEnvironmentVariable("LUMENFRAME_SELFTEST_KEYCHAIN") == QLatin1String("0"))
        return std::make_shared<InMemoryTokenStore>();
    return std::make_shared<KeychainTokenStore>(sessionService, sessionAccount,
                                                std::make_shared<SecretServiceKeychain>());
}

void prefetchSessionTokenStore()
{
    if (qEnvironmentVariable("LUMENFRAME_SELFTEST_KEYCHAIN") == QLatin1String("0")) return;
    prefetched().start(sessionService, sessionAccount, [] {
        ItemData item;
        item.status = SecretServiceKeychain::read(sessionService, sessionAccount, item.data);
        return item;
    });
}

} // namespace lumenframe

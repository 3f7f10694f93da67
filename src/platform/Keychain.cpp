// libsecret's headers come first: GLib uses "signals" as a member name, which Qt defines as a macro.
#include <libsecret/secret.h>

#include "GAsyncCall.h"
#include "Keychain.h"

#include <QtGlobal>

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

// The item's attributes, as libsecret's calls take them.
class Attributes {
public:
    Attributes(const QString &service, const QString &account)
    {
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        m_table =
            secret_attributes_build(genericPassword(), "service", s.constData(), "account", a.constData(), nullptr);
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    GHashTable *table() const { return m_table; }

private:
    GHashTable *m_table;
};

struct SecretValueUnref {
    void operator()(SecretValue *value) const
    {
        if (value) secret_value_unref(value);
    }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct ItemListFree {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

SecretValuePtr valueOf(const QByteArray &data)
{
    return SecretValuePtr(secret_value_new(data.constData(), data.size(), "text/plain"));
}

// The items a search found, or the status of its failure.
struct Found {
    int32_t status = Keychain::success;
    ItemList items;
};

// The items with these attributes; `flags` says whether locked ones are to be unlocked, which may prompt.
QCoro::Task<Found> search(const Attributes &attributes, SecretSearchFlags flags)
{
    GError *error = nullptr;
    GAsyncCall connecting(
        [](GAsyncReadyCallback done, gpointer user) { secret_service_get(SECRET_SERVICE_NONE, nullptr, done, user); });
    const GObjectPtr<GAsyncResult> connected = co_await connecting;
    const GObjectPtr<SecretService> secretService(secret_service_get_finish(connected.get(), &error));
    if (error) co_return Found{statusOf(error), nullptr};
    GAsyncCall searching([&](GAsyncReadyCallback done, gpointer user) {
        secret_service_search(secretService.get(), genericPassword(), attributes.table(), flags, nullptr, done, user);
    });
    const GObjectPtr<GAsyncResult> searched = co_await searching;
    ItemList items(secret_service_search_finish(secretService.get(), searched.get(), &error));
    if (error) co_return Found{statusOf(error), nullptr};
    co_return Found{Keychain::success, std::move(items)};
}

const QString sessionService = QStringLiteral("cairnpost.lumenframe.oauth");
const QString sessionAccount = QStringLiteral("Cairnpost");

} // namespace

// Each call's GAsyncCall is named before it is awaited: a temporary inside co_await is not safe with
// every compiler.

QCoro::Task<KeychainItem> SecretServiceKeychain::copyData(QString service, QString account)
{
    const Attributes attributes(service, account);
    GAsyncCall lookup([&](GAsyncReadyCallback done, gpointer data) {
        secret_password_lookupv(genericPassword(), attributes.table(), nullptr, done, data);
    });
    const GObjectPtr<GAsyncResult> result = co_await lookup;
    GError *error = nullptr;
    const SecretValuePtr value(secret_password_lookup_binary_finish(result.get(), &error));
    if (error) co_return KeychainItem{statusOf(error), {}};
    if (!value) co_return KeychainItem{co_await isLocked(service, account) ? interactionNotAllowed : itemNotFound, {}};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    co_return KeychainItem{success, QByteArray(bytes, qsizetype(length))};
}

QCoro::Task<bool> SecretServiceKeychain::isLocked(QString service, QString account)
{
    // The lookup gives no value both for no item and for an item whose unlock prompt was dismissed: a
    // search that asks nothing of the user tells the two apart.
    const Attributes attributes(service, account);
    const Found found = co_await search(attributes, SECRET_SEARCH_NONE);
    co_return found.items &&secret_item_get_locked(SECRET_ITEM(found.items->data));
}

QCoro::Task<int32_t> SecretServiceKeychain::update(QString service, QString account, QByteArray data)
{
    const Attributes attributes(service, account);
    const Found found = co_await search(attributes, SECRET_SEARCH_UNLOCK);
    if (found.status != success) co_return found.status;
    if (!found.items) co_return itemNotFound;

    // Only the data changes: the label and the collection stay as the item was created.
    SecretItem *item = SECRET_ITEM(found.items->data);
    const SecretValuePtr value = valueOf(data);
    GError *error = nullptr;
    GAsyncCall setting([&](GAsyncReadyCallback done, gpointer user) {
        secret_item_set_secret(item, value.get(), nullptr, done, user);
    });
    const GObjectPtr<GAsyncResult> set = co_await setting;
    if (!secret_item_set_secret_finish(item, set.get(), &error)) co_return error ? statusOf(error) : internalComponent;
    co_return success;
}

QCoro::Task<int32_t> SecretServiceKeychain::add(QString service, QString account, QByteArray data, QString label)
{
    const Attributes attributes(service, account);
    const QByteArray labelText = label.toUtf8();
    const SecretValuePtr value = valueOf(data);
    GAsyncCall storing([&](GAsyncReadyCallback done, gpointer user) {
        secret_password_storev_binary(genericPassword(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                      labelText.constData(), value.get(), nullptr, done, user);
    });
    const GObjectPtr<GAsyncResult> result = co_await storing;
    GError *error = nullptr;
    const gboolean stored = secret_password_store_finish(result.get(), &error);
    if (error) co_return statusOf(error);
    co_return stored ? success : internalComponent;
}

QCoro::Task<int32_t> SecretServiceKeychain::remove(QString service, QString account)
{
    const Attributes attributes(service, account);
    GAsyncCall clearing([&](GAsyncReadyCallback done, gpointer user) {
        secret_password_clearv(genericPassword(), attributes.table(), nullptr, done, user);
    });
    const GObjectPtr<GAsyncResult> result = co_await clearing;
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_finish(result.get(), &error);
    if (error) co_return statusOf(error);
    co_return removed ? success : itemNotFound;
}

std::shared_ptr<TokenStore> makeSessionTokenStore()
{
    if (qEnvironmentVariable("LUMENFRAME_SELFTEST_KEYCHAIN") == QLatin1String("0"))
        return std::make_shared<InMemoryTokenStore>();
    return std::make_shared<KeychainTokenStore>(sessionService, sessionAccount,
                                                std::make_shared<SecretServiceKeychain>());
}

} // namespace lumenframe

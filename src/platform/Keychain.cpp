// libsecret's headers come first: GLib uses "signals" as a member name, which Qt defines as a macro.
#include <libsecret/secret.h>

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

struct Attributes {
    QByteArray service, account;
    Attributes(const QString &s, const QString &a) : service(s.toUtf8()), account(a.toUtf8()) {}
};

} // namespace

int32_t SecretServiceKeychain::copyData(const QString &service, const QString &account, QByteArray &data)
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
    return std::make_shared<KeychainTokenStore>(QStringLiteral("cairnpost.lumenframe.oauth"),
                                                QStringLiteral("Cairnpost"), std::make_shared<SecretServiceKeychain>());
}

} // namespace lumenframe

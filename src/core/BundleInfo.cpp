/*
 * Parses the built-in JSON text once and answers lookups from that object, while the scheme list
 * comes from whatever value the caller passes in.
 */
#include "BundleInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumenframe::BundleInfo {

namespace detail {
// Must end in a zero byte, which is how its length is found.
extern const char json[];
}

namespace {

const QJsonObject &information()
{
    // Text that fails to parse leaves an empty object, so lookups give undefined.
    static const QJsonObject object = QJsonDocument::fromJson(QByteArray(detail::json)).object();
    return object;
}

} // namespace

QJsonValue value(const QString &key) { return information().value(key); }

QString version()
{
    const QJsonValue version = value(QStringLiteral("CFBundleShortVersionString"));
    // A number or an empty text also falls back.
    return version.isString() && !version.toString().isEmpty() ? version.toString() : QStringLiteral("0.1.0");
}

QStringList urlSchemes(const QJsonValue &urlTypes)
{
    QStringList schemes;
    for (const QJsonValue &type : urlTypes.toArray()) {
        for (const QJsonValue &scheme : type.toObject().value(QStringLiteral("CFBundleURLSchemes")).toArray()) {
            // Duplicates are kept.
            if (scheme.isString()) schemes.append(scheme.toString());
        }
    }
    return schemes;
}

} // namespace lumenframe::BundleInfo

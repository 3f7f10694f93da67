/*
 * Turns the bytes of an answer into an object, from which a Reader then takes values key by key. A
 * value of the wrong type neither throws nor stops the reading: the getter returns nothing, just
 * as for an absent key, and clears a flag that the getters share and none sets again. Callers
 * therefore read their keys first and check ok() before they take a missing value as absent.
 */
#include "upload/ServiceJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace lumenframe::ServiceJson {

std::optional<QJsonObject> object(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A top-level array parses without error, so the second test is what turns it away.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<QUrl> httpsLink(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // QUrl lower-cases the scheme, so the text itself is checked too.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !text->startsWith(QLatin1String("https:")))
        return std::nullopt;
    return url;
}

QJsonValue Reader::present(const char *key) const
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    // Undefined is also what value() gives for a missing key, so the getters have one case to
    // test.
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

std::optional<QString> Reader::string(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isUndefined()) return std::nullopt;
    if (!value.isString()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> Reader::number(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isUndefined()) return std::nullopt;
    if (!value.isDouble()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<qint64> Reader::integer(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isUndefined()) return std::nullopt;
    // JSON numbers arrive as doubles: only integral values within 64 bits are integers.
    const double d = value.toDouble();
    // The bounds lie just inside ±2^63 (about 9.22e18), so the cast below cannot overflow. 3.0
    // passes and 3.5 fails; beyond 2^53 a whole number may come out rounded.
    if (!value.isDouble() || !std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) {
        m_ok = false;
        return std::nullopt;
    }
    return qint64(d);
}

std::optional<bool> Reader::boolean(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isUndefined()) return std::nullopt;
    if (!value.isBool()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QStringList> Reader::strings(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isUndefined()) return std::nullopt;
    if (!value.isArray()) {
        m_ok = false;
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue item : value.toArray()) {
        // One bad item drops the items already gathered, while an empty array gives an empty list,
        // not nothing.
        if (!item.isString()) {
            m_ok = false;
            return std::nullopt;
        }
        list << item.toString();
    }
    return list;
}

} // namespace lumenframe::ServiceJson

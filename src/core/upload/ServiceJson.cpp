#include "upload/ServiceJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace lumenframe::ServiceJson {

std::optional<QJsonObject> object(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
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

std::optional<QString> Reader::string(const char *key)
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> Reader::number(const char *key)
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toDouble();
}

} // namespace lumenframe::ServiceJson

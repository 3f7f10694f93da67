#pragma once

// Strict reading of the service's small JSON answers, and of what we keep of them: every key is
// optional, null counts as absent, other keys are ignored, and a key holding another JSON type makes
// the whole body unreadable.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumenframe::ServiceJson {

// The top-level object, or nothing when the bytes are not a JSON object.
std::optional<QJsonObject> object(const QByteArray &body);

// A link from the service, only when it parses and its scheme is exactly "https".
std::optional<QUrl> httpsLink(const std::optional<QString> &text);

class Reader {
public:
    explicit Reader(QJsonObject object) : m_object(std::move(object)) {}

    std::optional<QString> string(const char *key);
    std::optional<double> number(const char *key);
    // A number that is whole and within 64 bits; any other number is the wrong type.
    std::optional<qint64> integer(const char *key);
    std::optional<bool> boolean(const char *key);
    // An array of strings only.
    std::optional<QStringList> strings(const char *key);

    // False once any key read so far held the wrong type.
    bool ok() const { return m_ok; }

private:
    // The value at key; null reads as absent (undefined).
    QJsonValue present(const char *key) const;

    QJsonObject m_object;
    bool m_ok = true;
};

} // namespace lumenframe::ServiceJson

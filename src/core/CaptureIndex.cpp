/*
 * Turns the list of capture records into the text of the index and back. Encoding builds the JSON
 * by hand, which fixes its spacing and escaping, while decoding leaves the syntax to Qt's parser
 * and then checks the values it needs. The two sides differ in strictness: the writer produces one
 * exact form, the reader takes any layout and key order but turns down the whole list for one bad
 * record. Nothing is kept between calls except the compiled patterns.
 */
#include "CaptureIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace lumenframe::CaptureIndex {

namespace {

// Works on UTF-8 bytes: those of a non-ASCII character are all 0x80 or above, match no case and
// pass through unescaped.
void appendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, a platform with signed char would see 0xC3, the first byte of é,
            // as -61 and escape it as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

QByteArray jsonNumber(double value)
{
    if (!std::isfinite(value)) throw std::domain_error("a point scale that is not a finite number");
    char buffer[64];
    // Gives the shortest digits that read back as the same double, whatever the locale: 1.5 stays
    // 1.5 and 2.0 becomes 2. No terminator is written, so the length comes from the returned
    // pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

QString isoDate(const QDateTime &date)
{
    // The Z is literal text in the format, so the date has to be in UTC before it is formatted.
    // Fractions of a second are dropped.
    return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseIsoDate(const QString &text)
{
    // Internet date-time: whole seconds and an explicit zone, nothing more.
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    // The pattern settles the shape, this call the values: month 13 matches above but gives an
    // invalid date. A time of 12:00:00+02:00 is returned as 10:00:00 UTC.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    // toInteger gives the default for anything that is not a whole number in range.
    const qint64 a = value.toInteger(0);
    // Two different defaults tell a failure from a real value: 1.5 gives 0 and then 1 and is
    // refused, while a stored 0 gives 0 both times.
    if (a != value.toInteger(1)) return std::nullopt;
    return a;
}

std::optional<QUuid> uuid(const QJsonValue &value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // QUuid also reads an id in braces, so the pattern holds the input to the bare form, in either
    // letter case.
    if (!value.isString() || !pattern.match(value.toString()).hasMatch()) return std::nullopt;
    return QUuid::fromString(value.toString());
}

std::optional<CaptureRecord> decodeRecord(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    CaptureRecord record;

    const auto id = uuid(object.value(QLatin1String("id")));
    const auto byteCount = integer(object.value(QLatin1String("byteCount")));
    const auto pixelWidth = integer(object.value(QLatin1String("pixelWidth")));
    const auto pixelHeight = integer(object.value(QLatin1String("pixelHeight")));
    const QJsonValue date = object.value(QLatin1String("date"));
    const QJsonValue fileName = object.value(QLatin1String("fileName"));
    const QJsonValue kind = object.value(QLatin1String("kind"));
    // A missing key reads as undefined and fails the same type tests as a value of the wrong type.
    if (!id || !byteCount || !pixelWidth || !pixelHeight || !date.isString() || !fileName.isString() ||
        !kind.isString())
        return std::nullopt;
    const auto parsedDate = parseIsoDate(date.toString());
    const auto parsedKind = CaptureRecord::kindFromRawValue(kind.toString());
    if (!parsedDate || !parsedKind) return std::nullopt;

    record.id = *id;
    record.date = *parsedDate;
    record.fileName = fileName.toString();
    record.pixelWidth = *pixelWidth;
    record.pixelHeight = *pixelHeight;
    record.byteCount = *byteCount;
    record.kind = *parsedKind;

    const QJsonValue scale = object.value(QLatin1String("pointScale"));
    // Absent and null both leave the scale unset; any other non-number rejects the record.
    if (scale.isDouble())
        record.pointScale = scale.toDouble();
    else if (!scale.isUndefined() && !scale.isNull())
        return std::nullopt;

    const QJsonValue link = object.value(QLatin1String("uploadedURL"));
    if (link.isString()) {
        const QUrl url(link.toString(), QUrl::StrictMode);
        if (link.toString().isEmpty() || !url.isValid()) return std::nullopt;
        record.uploadedURL = url;
    } else if (!link.isUndefined() && !link.isNull()) {
        return std::nullopt;
    }
    return record;
}

} // namespace

QByteArray encode(const QList<CaptureRecord> &records)
{
    if (records.isEmpty()) return QByteArrayLiteral("[\n\n]");
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < records.size(); ++i) {
        const CaptureRecord &record = records[i];
        // Collected before printing because the optional keys decide which field is last and so
        // goes without a comma.
        QList<std::pair<const char *, QByteArray>> fields;
        auto string = [](const QString &text) {
            QByteArray value;
            appendJsonString(value, text);
            return value;
        };
        // Keys in sorted order.
        fields.append({"byteCount", QByteArray::number(record.byteCount)});
        fields.append({"date", string(isoDate(record.date))});
        fields.append({"fileName", string(record.fileName)});
        fields.append({"id", string(record.id.toString(QUuid::WithoutBraces).toUpper())});
        fields.append({"kind", string(CaptureRecord::rawValue(record.kind))});
        fields.append({"pixelHeight", QByteArray::number(record.pixelHeight)});
        fields.append({"pixelWidth", QByteArray::number(record.pixelWidth)});
        if (record.pointScale) fields.append({"pointScale", jsonNumber(*record.pointScale)});
        if (record.uploadedURL)
            fields.append({"uploadedURL", string(QString::fromUtf8(record.uploadedURL->toEncoded()))});

        out += "  {\n";
        for (qsizetype f = 0; f < fields.size(); ++f) {
            out += "    \"";
            out += fields[f].first;
            out += "\" : ";
            out += fields[f].second;
            out += f + 1 < fields.size() ? ",\n" : "\n";
        }
        out += i + 1 < records.size() ? "  },\n" : "  }\n";
    }
    out += "]";
    return out;
}

std::optional<QList<CaptureRecord>> decode(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<CaptureRecord> records;
    for (const QJsonValue &value : document.array()) {
        auto record = decodeRecord(value);
        // Skipping the record instead would leave its picture unlisted, and the history store
        // would adopt it under a fresh id, as an area capture without its link.
        if (!record) return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

} // namespace lumenframe::CaptureIndex

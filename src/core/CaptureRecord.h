#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumenframe {

// One capture of the history, as its index holds it.
struct CaptureRecord {
    // Raw values are the case names, which are also their form in the index.
    enum class Kind { area, window, screen };
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    QUuid id;
    QDateTime date;   // always a whole second
    QString fileName; // a plain name inside the history folder
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    qint64 byteCount = 0;
    Kind kind = Kind::area;
    std::optional<double> pointScale;
    std::optional<QUrl> uploadedURL;

    friend bool operator==(const CaptureRecord &, const CaptureRecord &) = default;
};

} // namespace lumenframe

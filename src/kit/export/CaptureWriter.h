#pragma once

// How a fresh capture becomes a PNG and a file in the save folder. The export service is given one
// when it is made; the application's encodes with the renderer and writes with CaptureSaver. Any
// thread; both may throw, and the service turns a throw into the capture's failure.

#include "CaptureSaver.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QUrl>

#include <optional>

namespace lumenframe {

class CaptureWriter {
public:
    virtual ~CaptureWriter() = default;

    // The picture as PNG; none when it cannot be encoded.
    virtual std::optional<QByteArray> encode(const QImage &image) const;
    // Writes the PNG into the folder under the date's name.
    virtual CaptureSaver::Outcome save(const QByteArray &png, const QDateTime &date, const QUrl &folder) const;

    // The application's writer.
    static const CaptureWriter &standard();
};

} // namespace lumenframe

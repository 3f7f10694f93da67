#pragma once

#include "Uploader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace lumenframe {

// The file actually sent for a capture.
struct PreparedUpload {
    QByteArray data;
    QString filename;    // "image.png" or "image.jpg"
    QString contentType; // "image/png" or "image/jpeg"
    std::optional<QString> note;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;

    friend bool operator==(const PreparedUpload &, const PreparedUpload &) = default;
};

// What an upload sends for a capture, made off the interface thread: the file and its MD5, or the
// refusal to send it. A value, since an error crossing threads through a future would lose its type.
struct UploadPayload {
    std::optional<PreparedUpload> file;
    QString md5;
    std::optional<UploadError> error;
};

namespace UploadPreparer {

// The PNG itself when it fits the limit, else a JPEG on white, made smaller step by step.
// Throws UploadError::tooLarge, or UploadError::invalidResponse for bytes that are not an image.
// Pure and thread-safe: meant to run off the main thread.
PreparedUpload prepare(const QByteArray &png, qint64 limit);

// prepare() and the file's MD5; never throws. Pure and thread-safe.
UploadPayload payload(const QByteArray &png, qint64 limit);

// JPEG bytes at quality 0...1, or nothing when encoding fails.
std::optional<QByteArray> jpegData(const QImage &image, double quality);

// How much both sides shrink after a JPEG of jpegBytes missed the limit: √(limit ÷ size) × 0.95,
// at most 0.9 and at least 0.5.
double shrinkFactor(qint64 limit, qint64 jpegBytes);

} // namespace UploadPreparer
} // namespace lumenframe

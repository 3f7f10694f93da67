#pragma once

#include <QString>
#include <QUrl>

namespace lumenframe {

// The upload button's state: idle, uploading with a fraction in 0...1 that only rises, done with the
// link, or failed with the message shown.
struct UploadState {
    enum class Phase { idle, uploading, done, failed };

    Phase phase = Phase::idle;
    double fraction = 0;
    QUrl url;
    QString message;

    static UploadState idle() { return {}; }
    static UploadState uploading(double fraction) { return {Phase::uploading, fraction, {}, {}}; }
    static UploadState done(QUrl url) { return {Phase::done, 0, std::move(url), {}}; }
    static UploadState failed(QString message) { return {Phase::failed, 0, {}, std::move(message)}; }

    bool isUploading() const { return phase == Phase::uploading; }

    friend bool operator==(const UploadState &, const UploadState &) = default;
};

} // namespace lumenframe

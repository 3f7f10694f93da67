#pragma once

// What lands on the clipboard after an upload: the link, a Markdown reference or the image, as the
// copy-after-upload setting says, and the confirmation the user sees.

#include "Uploader.h"
#include "preferences/AppSettings.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenframe {
class ExportService;
}

namespace lumenframe::UploadDelivery {

// Replaces the clipboard's contents through the export service (the image is encoded off the
// interface thread) and gives the confirmation: an image that does not encode falls back to the link;
// a copy superseded meanwhile (the user copied something else) copies nothing and says "Uploaded".
QCoro::Task<QString> copy(ExportService &exports, UploadResult result, UploadCopyFormat format,
                          std::optional<QImage> image);

// A confirmation that needs no copy ("Uploaded" when the application has gone).
QCoro::Task<QString> ready(QString text);

// The link without its scheme: host (empty without one) followed by the path.
QString shortLink(const QUrl &url);

// "![Screenshot](link)" for a capture uploaded earlier.
QString screenshotMarkdown(const QUrl &url);

} // namespace lumenframe::UploadDelivery

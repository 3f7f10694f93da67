#pragma once

// What lands on the clipboard after an upload: the link, a Markdown reference or the image, as the
// copy-after-upload setting says, and the confirmation the user sees.

#include "Uploader.h"
#include "app/AppSettings.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenframe::UploadDelivery {

// Replaces the clipboard's contents; never fails: an image that does not encode falls back to the link.
QString copy(const UploadResult &result, UploadCopyFormat format, const std::optional<QImage> &image);

// The link without its scheme: host (empty without one) followed by the path.
QString shortLink(const QUrl &url);

// "![Screenshot](link)" for a capture uploaded earlier.
QString screenshotMarkdown(const QUrl &url);

} // namespace lumenframe::UploadDelivery

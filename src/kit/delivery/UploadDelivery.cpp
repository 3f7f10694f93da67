/*
 * Puts an upload's outcome on the clipboard through the export service and words the confirmation;
 * the link copy at the end of copy() also serves the image cases that produced no copy.
 */
#include "delivery/UploadDelivery.h"

#include "Pasteboard.h"
#include "export/ExportService.h"

namespace lumenframe::UploadDelivery {

QCoro::Task<QString> copy(ExportService &exports, UploadResult result, UploadCopyFormat format,
                          std::optional<QImage> image)
{
    switch (format) {
    case UploadCopyFormat::markdown:
        exports.copyNow(platform::ClipboardItem::ofText(result.markdown));
        co_return QStringLiteral("Markdown copied");
    case UploadCopyFormat::image:
        if (image) {
            // One item with the PNG and, when it decodes, the same picture as TIFF.
            auto copying = exports.copyImage(*image);
            const ExportService::Copy copied = co_await std::move(copying);
            if (copied == ExportService::Copy::copied) co_return QStringLiteral("Uploaded · image copied");
            // Returning here keeps the newer clipboard contents; going on would overwrite them
            // with the link.
            if (copied == ExportService::Copy::superseded) co_return QStringLiteral("Uploaded");
        }
        break;
    case UploadCopyFormat::link:
        break;
    }
    exports.copyNow(platform::ClipboardItem::ofText(result.url.toString(QUrl::FullyEncoded)));
    co_return QStringLiteral("Link copied");
}

QCoro::Task<QString> ready(QString text) { co_return text; }

QString shortLink(const QUrl &url) { return url.host() + url.path(); }

QString screenshotMarkdown(const QUrl &url)
{
    // Full encoding turns a space in the link into %20, which would otherwise break the Markdown
    // target.
    return QStringLiteral("![Screenshot](") + url.toString(QUrl::FullyEncoded) + u')';
}

} // namespace lumenframe::UploadDelivery

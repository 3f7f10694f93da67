/*
 * Puts an upload's result on the clipboard in the chosen format and returns the matching
 * confirmation, and builds the short and Markdown forms of a link.
 */
#include "app/UploadDelivery.h"

#include "AnnotationRenderer.h"
#include "Pasteboard.h"

namespace lumenframe::UploadDelivery {

QString copy(const UploadResult &result, UploadCopyFormat format, const std::optional<QImage> &image)
{
    switch (format) {
    case UploadCopyFormat::markdown:
        platform::Pasteboard::setText(result.markdown);
        return QStringLiteral("Markdown copied");
    case UploadCopyFormat::image:
        if (image) {
            if (const std::optional<QByteArray> png = AnnotationRenderer::pngData(*image)) {
                platform::Pasteboard::setImage(*png);
                return QStringLiteral("Uploaded · image copied");
            }
        }
        // The break leads to the link below, as for a missing image.
        break;
    case UploadCopyFormat::link:
        break;
    }
    platform::Pasteboard::setText(result.url.toString(QUrl::FullyEncoded));
    return QStringLiteral("Link copied");
}

QString shortLink(const QUrl &url) { return url.host() + url.path(); }

QString screenshotMarkdown(const QUrl &url)
{
    // Full encoding turns a space in the URL into %20, which would otherwise break the Markdown
    // target.
    return QStringLiteral("![Screenshot](") + url.toString(QUrl::FullyEncoded) + u')';
}

} // namespace lumenframe::UploadDelivery

/*
 * Checks what lands on the clipboard, and which confirmation text comes back, after an upload is
 * delivered as a link, as Markdown or as a picture. The tests drive the asynchronous copy to its
 * end with QCoro::waitFor and then read the process-wide clipboard, so each expectation refers to
 * the copy made just before it. A copy overtaken by another one is covered too, as is the short
 * form of a link.
 */
#include "delivery/UploadDelivery.h"
#include "export/ExportService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

const UploadResult result{QUrl(QStringLiteral("https://127.0.0.1:8443/i/abc.png")),
                          QStringLiteral("![Screenshot](https://127.0.0.1:8443/i/abc.png)"), std::nullopt};

const QMimeData &clipboard() { return *QGuiApplication::clipboard()->mimeData(); }

} // namespace

TEST(UploadDelivery, CopiesWhatTheSettingSays)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    struct Case {
        UploadCopyFormat format;
        std::optional<QImage> image;
        QString confirmation;
        QString text;
        bool png;
    };
    // The last two rows cover the fallback: asking for the image with none at hand, or with a null
    // QImage, copies the link and confirms it as "Link copied".
    const Case cases[] = {
        {UploadCopyFormat::link, image, QStringLiteral("Link copied"), result.url.toString(), false},
        {UploadCopyFormat::markdown, image, QStringLiteral("Markdown copied"), result.markdown, false},
        {UploadCopyFormat::image, image, QStringLiteral("Uploaded · image copied"), QString(), true},
        {UploadCopyFormat::image, std::nullopt, QStringLiteral("Link copied"), result.url.toString(), false},
        {UploadCopyFormat::image, QImage(), QStringLiteral("Link copied"), result.url.toString(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QCoro::waitFor(UploadDelivery::copy(ExportService::shared(), result, c.format, c.image)),
                  c.confirmation);
        EXPECT_EQ(clipboard().text(), c.text) << qPrintable(c.confirmation);
        EXPECT_EQ(clipboard().hasFormat(QStringLiteral("image/png")), c.png) << qPrintable(c.confirmation);
        // The decoded PNG may come back in another pixel format, and QImage equality compares
        // formats too, so it is converted to RGB32 first.
        if (c.png) {
            EXPECT_EQ(QImage::fromData(clipboard().data(QStringLiteral("image/png")), "png")
                          .convertToFormat(QImage::Format_RGB32),
                      image);
        }
    }
}

TEST(UploadDelivery, AnImageCopySupersededWhileItEncodesLeavesTheClipboardAndSaysSo)
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    image.fill(Qt::green);
    // The copy must be pending when setText runs, hence three million pixels to encode and no wait
    // until the clipboard has changed.
    auto copying = UploadDelivery::copy(ExportService::shared(), result, UploadCopyFormat::image, image);
    // Copied elsewhere while the image encodes: that copy stays.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
    EXPECT_EQ(QCoro::waitFor(std::move(copying)), QStringLiteral("Uploaded"));
    EXPECT_EQ(clipboard().text(), QStringLiteral("copied elsewhere"));
    EXPECT_FALSE(clipboard().hasFormat(QStringLiteral("image/png")));
}

TEST(UploadDelivery, ShortLinkIsHostAndPath)
{
    // Scheme, query and fragment drop out; a URL without a host leaves just its path.
    EXPECT_EQ(UploadDelivery::shortLink(QUrl(QStringLiteral("https://img.example/a/b.png?q=1#f"))),
              QStringLiteral("img.example/a/b.png"));
    EXPECT_EQ(UploadDelivery::shortLink(QUrl(QStringLiteral("file:///x/y.png"))), QStringLiteral("/x/y.png"));
}

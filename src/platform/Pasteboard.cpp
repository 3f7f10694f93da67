/*
 * Builds one set of MIME data per clipboard write, with the PNG and text setters going through the
 * same function as full items. The clipboard's change signal feeds one shared tracker, so writes
 * made here count as changes too.
 */
#include "Pasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

namespace lumenframe::platform::Pasteboard {

NewestOnly &pending()
{
    // Created and connected on the first call only; never deleted, so the pointer the connection
    // captured stays valid.
    static NewestOnly *writes = [] {
        auto *newest = new NewestOnly;
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [newest] { newest->start(); });
        return newest;
    }();
    return *writes;
}

void set(const ClipboardItem &item)
{
    auto *data = new QMimeData;
    if (!item.png.isEmpty()) data->setData(QStringLiteral("image/png"), item.png);
    if (!item.tiff.isEmpty()) data->setData(QStringLiteral("image/tiff"), item.tiff);
    // Other applications may ask for any image type; Qt converts from the image for those.
    if (!item.image.isNull()) data->setImageData(item.image);
    // Tests null, not empty: an empty but non-null string still adds a text form.
    if (!item.text.isNull()) data->setText(item.text);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The clipboard takes ownership of the data.
    clipboard->setMimeData(data);
}

void setPng(const QByteArray &png) { set(ClipboardItem::ofPng(png)); }

void setText(const QString &text) { set(ClipboardItem::ofText(text)); }

QByteArray tiffOf(const QByteArray &png)
{
    if (!QImageWriter::supportedImageFormats().contains("tiff")) return {};
    const QImage image = QImage::fromData(png, "png");
    QByteArray tiff;
    QBuffer buffer(&tiff);
    // A failed write returns an empty array, not the bytes already in the buffer.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "tiff").write(image)) return {};
    return tiff;
}

} // namespace lumenframe::platform::Pasteboard

#include "Pasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

namespace lumenframe::platform::Pasteboard {

namespace {

void put(QMimeData *data)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setMimeData(data);
}

} // namespace

NewestOnly &pending()
{
    static NewestOnly *writes = [] {
        auto *newest = new NewestOnly;
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [newest] { newest->start(); });
        return newest;
    }();
    return *writes;
}

void setPng(const QByteArray &png)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    put(data);
}

void setImage(const QByteArray &png)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    // TIFF only where Qt has a TIFF writer; the PNG alone is still a whole image.
    if (QImageWriter::supportedImageFormats().contains("tiff")) {
        const QImage image = QImage::fromData(png, "png");
        QByteArray tiff;
        QBuffer buffer(&tiff);
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && QImageWriter(&buffer, "tiff").write(image))
            data->setData(QStringLiteral("image/tiff"), tiff);
    }
    put(data);
}

void setText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    put(data);
}

} // namespace lumenframe::platform::Pasteboard

#pragma once

// What one write puts on the clipboard: an image's forms (PNG bytes, optionally the same picture as
// TIFF and as a bitmap other programs may ask for in any type) or a text.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lumenframe::platform {

struct ClipboardItem {
    QByteArray png;
    QByteArray tiff;
    QImage image;
    QString text;

    static ClipboardItem ofPng(QByteArray png)
    {
        ClipboardItem item;
        item.png = std::move(png);
        return item;
    }
    static ClipboardItem ofText(QString text)
    {
        ClipboardItem item;
        item.text = std::move(text);
        return item;
    }
};

} // namespace lumenframe::platform

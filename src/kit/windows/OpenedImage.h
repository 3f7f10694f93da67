#pragma once

// An image file read for the editor: the decoded image and its point scale from the file's DPI.
// Pure and thread-safe, so files are decoded away from the interface thread: a small file can claim
// an image of hundreds of megabytes.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace lumenframe {

struct OpenedImage {
    QImage image;
    double pointScale = 1;

    // The first image of the file, whatever its type; none when it cannot be read or decoded.
    static std::optional<OpenedImage> read(const QString &path);

    // max(1, dpi / 72 rounded half away from zero); a file without DPI counts as 72, and a DPI that
    // is zero, negative or not a number gives 1.
    static double pointScaleFor(std::optional<double> dpi);

    // The horizontal DPI a PNG's pHYs chunk states, when it states one in pixels per metre.
    static std::optional<double> pngDpi(const QByteArray &bytes);

    // "The file “NAME” couldn’t be opened because it isn’t in the correct format."
    static QString unreadableMessage(const QString &path);
};

} // namespace lumenframe

#pragma once

// An image file read for the editor: the decoded image in the editor's own format, a reduced copy for
// showing a large one, and its point scale from the file's DPI. Pure and thread-safe, so files are
// read away from the interface thread: a small file can claim an image of gigabytes. Reading has two
// steps, so that the memory a picture needs is known, and taken from the decode budget, before any of
// it is spent.

#include "imagefiles/OpenFailure.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <variant>

namespace lumenframe {

struct OpenedImage {
    // Pictures with a longer side above this get a reduced copy for the screen: scaling the whole
    // picture for every new view size would hold the interface for seconds.
    static constexpr int previewSide = 4096;

    QImage image;
    // Null when the image itself is small enough to show.
    QImage preview;
    double pointScale = 1;

    // What the file's header says: the picture's size and the memory decoding it will need.
    struct Header {
        QSize size;
        qint64 bytes = 0;
    };

    // Opens the file without waiting (a pipe without a writer would block for ever) and reads the
    // header only. Refuses anything but a regular file, and a picture that needs more than `limit`.
    static std::variant<Header, OpenFailure> probe(const QString &path, qint64 limit);
    // Decodes the first image of the file, which must still match `header`.
    static std::variant<OpenedImage, OpenFailure> read(const QString &path, const Header &header);
    // Both steps at once, for callers outside the decode budget.
    static std::variant<OpenedImage, OpenFailure> read(const QString &path, qint64 limit);

    // max(1, dpi / 72 rounded half away from zero); a file without DPI counts as 72, and a DPI that
    // is zero, negative or not a number gives 1.
    static double pointScaleFor(std::optional<double> dpi);

    // The horizontal DPI a PNG's pHYs chunk states, when it states one in pixels per metre.
    static std::optional<double> pngDpi(const QByteArray &bytes);

    // The memory decoding a picture of `size` read in `format` needs: the decoded pixels, the editor's
    // copy when the format is not its own, and the reduced copy.
    static qint64 bytesNeeded(QSize size, QImage::Format format, bool transformed);
};

} // namespace lumenframe

/*
 * Forwards encoding and saving to the renderer and the saver, keeping no state between calls.
 */
#include "export/CaptureWriter.h"

#include "AnnotationRenderer.h"

namespace lumenframe {

std::optional<QByteArray> CaptureWriter::encode(const QImage &image) const
{
    return AnnotationRenderer::pngData(image);
}

CaptureSaver::Outcome CaptureWriter::save(const QByteArray &png, const QDateTime &date, const QUrl &folder) const
{
    return CaptureSaver::saveNow(png, date, folder);
}

const CaptureWriter &CaptureWriter::standard()
{
    // Made on the first call; C++ guarantees one initialisation even across threads.
    static const CaptureWriter writer;
    return writer;
}

} // namespace lumenframe

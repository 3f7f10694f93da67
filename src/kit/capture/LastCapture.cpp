#include "capture/LastCapture.h"

namespace lumenframe {

std::optional<CaptureRecord> LastCapture::summary() const
{
    if (!taken) {
        if (!record) return std::nullopt;
        CaptureRecord shown = *record;
        shown.uploadedURL = link;
        return shown;
    }
    CaptureRecord shown;
    shown.date = taken->exported->date;
    shown.pixelWidth = taken->image.width();
    shown.pixelHeight = taken->image.height();
    shown.kind = taken->kind;
    shown.pointScale = taken->pointScale;
    shown.uploadedURL = link;
    return shown;
}

} // namespace lumenframe

/*
 * Picks out the newest history record and flattens whichever source is set into one record for
 * display. The link is held apart from both sources and replaces the record's own, so a link not
 * yet written there still shows.
 */
#include "capture/LastCapture.h"

#include "CaptureHistoryStore.h"

namespace lumenframe {

LastCapture LastCapture::newestRecord(const CaptureHistoryStore *history)
{
    LastCapture last;
    if (!history) return last;
    const QList<CaptureRecord> records = history->records();
    if (records.isEmpty()) return last;
    // Relies on the history listing its newest record first.
    last.record = records.first();
    last.link = last.record->uploadedURL;
    return last;
}

std::optional<CaptureRecord> LastCapture::summary() const
{
    if (!taken) {
        if (!record) return std::nullopt;
        CaptureRecord shown = *record;
        shown.uploadedURL = link;
        return shown;
    }
    CaptureRecord shown;
    // Needs `exported` to be set, as it is dereferenced unchecked.
    shown.date = taken->exported->date;
    shown.pixelWidth = taken->image.width();
    shown.pixelHeight = taken->image.height();
    shown.kind = taken->kind;
    shown.pointScale = taken->pointScale;
    shown.uploadedURL = link;
    return shown;
}

} // namespace lumenframe

#pragma once

#include "CaptureHistory.h"
#include "capture/TakenCapture.h"

#include <QUrl>

#include <optional>

namespace lumenframe {

// The last capture as the tray menu shows it and its upload row acts on, read once when the menu is
// refreshed: the newest capture taken while its record is still being written, else the history's
// newest record. The row's title and what choosing it does come from the same value, so they describe
// the same capture even when a record lands between the two.
struct LastCapture {
    // The newest capture taken, while its record is still being written.
    std::optional<TakenCapture> taken;
    // Otherwise the history's newest record.
    std::optional<CaptureRecord> record;
    // Its upload's link, also one still being written into its record.
    std::optional<QUrl> link;

    // The history's newest record and its link, the records read once (the history's thread may change
    // them meanwhile); nothing without a history.
    static LastCapture newestRecord(const CaptureHistoryStore *history);

    bool exists() const { return taken || record; }
    // What the menu's header shows of it: the record, or what is known of a capture still being written.
    std::optional<CaptureRecord> summary() const;
};

} // namespace lumenframe

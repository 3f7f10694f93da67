#pragma once

#include "Hotkeys.h"

#include <QList>
#include <QString>

namespace lumenframe {

// Combinations held back because macOS's own screenshot shortcuts still own some of them.
struct PendingShortcuts {
    // The whole proposal, applied together.
    HotkeyMap combos;
    // The proposed combinations a switched-on screenshot shortcut owns, in action order.
    QList<KeyCombo> blocked;

    // "macOS uses ⇧⌘4, ⇧⌘5 and ⇧⌘3 for its own screenshots. Turn them off in …"
    QString message() const;

    friend bool operator==(const PendingShortcuts &, const PendingShortcuts &) = default;
};

} // namespace lumenframe

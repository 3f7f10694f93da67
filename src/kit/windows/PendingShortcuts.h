#pragma once

#include "Hotkeys.h"

#include <QList>
#include <QString>

namespace lumenframe {

// Combinations held back because the desktop's own screenshot shortcuts still own some of them.
struct PendingShortcuts {
    // The whole proposal, applied together.
    HotkeyMap combos;
    // The proposed combinations a switched-on screenshot shortcut owns, in action order.
    QList<KeyCombo> blocked;

    // "The desktop uses Ctrl+Shift+4, Ctrl+Shift+5 and Ctrl+Shift+3 for its own screenshots. Turn them off in its keyboard settings, …"
    QString message() const;

    friend bool operator==(const PendingShortcuts &, const PendingShortcuts &) = default;
};

} // namespace lumenframe

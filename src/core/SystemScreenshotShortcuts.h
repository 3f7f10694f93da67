#pragma once

// macOS's own seven screenshot shortcuts and the reader that tells which of them are switched on and
// on which keys, from a map shaped like macOS's symbolic hot-key preferences
// ("AppleSymbolicHotKeys": {"28": {"enabled": …, "value": {"parameters": [char, keyCode, flags]}}}).

#include "Hotkeys.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace lumenframe::SystemScreenshotShortcuts {

struct Entry {
    // macOS's symbolic hot-key identifier.
    int id = 0;
    QString title;
    // The combination macOS uses while the user has not changed it.
    KeyCombo defaultCombo;

    friend bool operator==(const Entry &, const Entry &) = default;
};

// Which combination holds which switched-on shortcut.
using EnabledMap = QHash<KeyCombo, Entry>;

// The seven entries, in the order the reader walks them.
const std::vector<Entry> &entries();

// True when the combination is the default of one of the seven.
bool isScreenshotCombo(const KeyCombo &combo);

// The switched-on shortcuts of a symbolic hot-key map. A missing map, a missing member or a member
// that is not a map counts as on at its default; "enabled" false or 0 switches it off; a later entry
// on the same combination as an earlier one replaces it.
EnabledMap enabled(const std::optional<QVariantMap> &symbolicHotKeys);
EnabledMap enabled(const QJsonObject &symbolicHotKeys);

// The switched-on shortcuts for the current user. Linux desktops have none of macOS's screenshot
// shortcuts, so all seven are reported off.
EnabledMap readCurrent();

} // namespace lumenframe::SystemScreenshotShortcuts

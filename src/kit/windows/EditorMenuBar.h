#pragma once

// The main menu's commands in an editor window's menu bar, for when the application has no main menu
// of its own to lend: About, Check for Updates…, Settings…, Quit; Save, Close; Undo, Redo, Cut, Copy,
// Paste, Select All. The commands without a target of their own go to the focused widget or the
// nearest of its parents that answers them.

#include <functional>

class QMenuBar;

namespace lumenframe {

namespace EditorMenuBar {

struct AppCommands {
    std::function<void()> checkForUpdates;
    std::function<void()> openSettings;
};

void fill(QMenuBar *bar, const AppCommands &commands);

} // namespace EditorMenuBar

} // namespace lumenframe

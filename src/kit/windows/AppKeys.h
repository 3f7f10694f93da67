#pragma once

// The application's own keys, Ctrl+Q (Quit) and Ctrl+, (Settings…), which work in every window of the
// application as they do in an editor's menu. Each window takes them as keys of its own: a key the
// settings window listens for while a shortcut is being recorded is that shortcut, not a command.

#include <QKeySequence>

#include <functional>

class QWidget;

namespace lumenframe::AppKeys {

QKeySequence quit();
QKeySequence settings();

// What Quit does wherever it is chosen: asks the application to quit (the quit sequence takes it).
void requestQuit();

// Gives `window` both keys; `openSettings` opens (or brings forward) the settings window.
void attach(QWidget *window, std::function<void()> openSettings);

} // namespace lumenframe::AppKeys

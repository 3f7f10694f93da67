#pragma once

#include "Hotkeys.h"

#include <functional>

namespace lumenframe {

// A source of the key presses and mouse clicks made in the application's own windows while a new
// shortcut is being recorded.
class KeyEventMonitoring {
public:
    using KeyHandler = std::function<void(quint16 keyCode, KeyModifiers modifiers)>;

    virtual ~KeyEventMonitoring() = default;

    virtual bool isActive() const = 0;
    // Begins listening: every key press goes to `onKey` as a macOS key code and its modifiers (and
    // goes nowhere else); every left or right mouse press goes to `onMouseDown` and then on to its
    // target. Restarts when already listening.
    virtual void start(KeyHandler onKey, std::function<void()> onMouseDown) = 0;
    // Harmless when not listening.
    virtual void stop() = 0;
};

} // namespace lumenframe

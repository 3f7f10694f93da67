#pragma once

#include "Hotkeys.h"

#include <QList>
#include <QObject>

#include <functional>
#include <map>

namespace lumenframe {

// The five configured shortcuts, answered in every application for the whole run. Presses reach
// `onTrigger` on the main thread, on a turn of the event loop after the key event.
class HotkeyCenter : public QObject {
    Q_OBJECT
public:
    explicit HotkeyCenter(QObject *parent = nullptr);
    ~HotkeyCenter() override;

    std::function<void(HotkeyAction)> onTrigger;

    // Replaces every registration with the combinations of the map and returns the actions that could
    // not be registered, in `HotkeyAction::allCases` order: a combination another program holds, one
    // an earlier action of the same map already took, or one without a key on this keyboard. An
    // action missing from the map is neither registered nor a failure. (`register` itself is a C++
    // keyword.)
    QList<HotkeyAction> registerHotkeys(const HotkeyMap &combos);
    void unregisterAll();
    // The application quits: every combination goes back to the other programs, no press reaches
    // `onTrigger` any more (not even one already posted), and nothing is registered again.
    void releaseForQuit();

    // The actions registered now.
    QList<HotkeyAction> registeredActions() const;

    // AppKit modifier flags (command 0x100000, option 0x80000, control 0x40000, shift 0x20000) as a
    // modifier set; other flags are ignored.
    static KeyModifiers modifiers(quint64 appKitFlags);
    // Qt's modifiers of a key event on this desktop (Ctrl is ⌘, Alt is ⌥, Meta is ⌃).
    static KeyModifiers modifiers(Qt::KeyboardModifiers qtModifiers);

private:
    std::map<HotkeyAction, int> refs;
    bool m_released = false;
};

} // namespace lumenframe
